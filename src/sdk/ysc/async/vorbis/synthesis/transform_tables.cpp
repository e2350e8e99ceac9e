// The per-block-size transform tables: twiddles, window slope, bit-reverse.
// The trigonometry is evaluated here in double precision with fixed
// polynomials rather than the C runtime's sin/cos, so every target stores the
// same float bits.
#include "transform_tables.h"

#include <stdint.h>

#include "../setup/reversed_bytes.h"

namespace {

// pi/2 split so that q * kPio2Hi is exact for the small quadrant counts used here.
constexpr double kPio2Hi = 1.57079632673412561417e+00;  // 33 significant bits
constexpr double kPio2Lo = 6.07710050650619224932e-11;  // pi/2 - kPio2Hi

// Taylor series on |r| <= pi/4 + a little; truncation error below 1e-19.
double sin_poly(double r) {
    const double r2 = r * r;
    double t = 1.0 / 355687428096000.0;  // 1/17!
    t = t * r2 - 1.0 / 1307674368000.0;
    t = t * r2 + 1.0 / 6227020800.0;
    t = t * r2 - 1.0 / 39916800.0;
    t = t * r2 + 1.0 / 362880.0;
    t = t * r2 - 1.0 / 5040.0;
    t = t * r2 + 1.0 / 120.0;
    t = t * r2 - 1.0 / 6.0;
    return r + r * r2 * t;
}

double cos_poly(double r) {
    const double r2 = r * r;
    double t = 1.0 / 6402373705728000.0;  // 1/18!
    t = t * r2 - 1.0 / 20922789888000.0;
    t = t * r2 + 1.0 / 87178291200.0;
    t = t * r2 - 1.0 / 479001600.0;
    t = t * r2 + 1.0 / 3628800.0;
    t = t * r2 - 1.0 / 40320.0;
    t = t * r2 + 1.0 / 720.0;
    t = t * r2 - 1.0 / 24.0;
    t = t * r2 + 0.5;
    return 1.0 - r2 * t;
}

// The quadrant count and the remainder of x for 0 <= x <= 4 pi.
inline int reduce(double x, double *r) {
    const int q = static_cast<int>(x / kPio2Hi + 0.5);
    *r = (x - q * kPio2Hi) - q * kPio2Lo;
    return q & 3;
}

// sin and cos of x for 0 <= x <= 4 pi.
void sin_cos(double x, double *s, double *c) {
    double r;
    const int q = reduce(x, &r);
    const double sr = sin_poly(r), cr = cos_poly(r);
    switch (q) {
        case 0: *s = sr; *c = cr; break;
        case 1: *s = cr; *c = -sr; break;
        case 2: *s = -sr; *c = -cr; break;
        default: *s = -cr; *c = sr; break;
    }
}

// sin_cos's sine alone: the window takes two per value, and skipping the
// polynomial it would discard halves the window's share of setup.
double dsin(double x) {
    double r;
    switch (reduce(x, &r)) {
        case 0: return sin_poly(r);
        case 1: return cos_poly(r);
        case 2: return -sin_poly(r);
        default: return -cos_poly(r);
    }
}

// The constants are the float values, as the tables are defined with them.
constexpr float kPiF = 3.14159265358979323846f;
constexpr float kHalfPiF = 1.57079632679489661923f;

}  // namespace

int make_transform_tables(VorbisDecoder *d, int blockflag, int n) {
    const uint32_t un = static_cast<uint32_t>(n);
    void *block = arena_alloc(d, (un + un / 2 + un / 4) * 4u + 16u);
    d->xform_block[blockflag] = block;
    if (!block) {
        d->last_error = VD_ERR_OUT_OF_MEMORY;
        return 0;
    }
    float *base = reinterpret_cast<float *>((reinterpret_cast<uintptr_t>(block) + 15u) & ~static_cast<uintptr_t>(15u));
    float *Ta = base, *Tb = Ta + n / 2, *Tc = Tb + n / 2, *W = Tc + n / 4;
    d->twiddle_a[blockflag] = Ta;
    d->twiddle_b[blockflag] = Tb;
    d->twiddle_c[blockflag] = Tc;
    d->window_slope[blockflag] = W;

    const double pi = static_cast<double>(kPiF);
    const double half_pi = static_cast<double>(kHalfPiF);
    const double dn = static_cast<double>(n);
    double s, c;
    for (int k = 0; k < n / 4; ++k) {
        sin_cos(4.0 * pi * k / dn, &s, &c);
        Ta[2 * k] = static_cast<float>(c);
        Ta[2 * k + 1] = static_cast<float>(-s);
        sin_cos((2 * k + 1) * pi / (2.0 * dn), &s, &c);
        Tb[2 * k] = static_cast<float>(0.5 * c);
        Tb[2 * k + 1] = static_cast<float>(0.5 * s);
    }
    for (int k = 0; k < n / 8; ++k) {
        sin_cos(2.0 * pi * (2 * k + 1) / dn, &s, &c);
        Tc[2 * k] = static_cast<float>(c);
        Tc[2 * k + 1] = static_cast<float>(-s);
    }
    for (int i = 0; i < n / 2; ++i) {
        const double inner = dsin((i + 0.5) / (dn / 2.0) * half_pi);
        W[i] = static_cast<float>(dsin(half_pi * inner * inner));
    }

    uint16_t *R = static_cast<uint16_t *>(arena_alloc(d, un / 8u * 2u));
    d->bitrev_table[blockflag] = R;
    if (!R) {
        d->last_error = VD_ERR_OUT_OF_MEMORY;
        return 0;
    }
    int bits = 0;
    while ((1 << bits) < n / 8) ++bits;
    for (uint32_t i = 0; i < un / 8u; ++i) R[i] = static_cast<uint16_t>(4u * (reverse32(i) >> (32 - bits)));
    return 1;
}
