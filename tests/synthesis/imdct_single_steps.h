// The inverse MDCT one step at a time in plain scalar code: the readable
// reference the decoder's fused sweeps (dsp/imdct_kernels.h) are checked
// against bit for bit.
#ifndef ORV_TESTS_IMDCT_SINGLE_STEPS_H
#define ORV_TESTS_IMDCT_SINGLE_STEPS_H

#include "vorbis/dsp/imdct_kernels.h"

struct ImdctSteps {
    // Pair k of an unfold table of P pairs (Tb, Tc: P / (n/16) segments): its two values.
    static float first(const float *T, int P, int k, int n) { return T[unfold_twiddle_at(k, 0, P / (n / 16), n)]; }
    static float second(const float *T, int P, int k, int n) { return T[unfold_twiddle_at(k, 1, P / (n / 16), n)]; }
    // Step 1: X[0 .. n/2) -> Z.
    static void prerotate(const float *X, float *Z, const float *Ta, int n) {
        const int h = n / 2;
        for (int j = 0; j < n / 8; ++j) {
            const float x0 = X[4 * j], x1 = X[4 * j + 1], x2 = X[4 * j + 2], x3 = X[4 * j + 3];
            Z[h - 1 - 2 * j] = x0 * Ta[2 * j] - x2 * Ta[2 * j + 1];
            Z[h - 2 - 2 * j] = x0 * Ta[2 * j + 1] + x2 * Ta[2 * j];
            Z[2 * j] = -(x1 * Ta[h - 2 - 2 * j] + x3 * Ta[h - 1 - 2 * j]);
            Z[2 * j + 1] = -(x3 * Ta[h - 2 - 2 * j] - x1 * Ta[h - 1 - 2 * j]);
        }
    }
    // Step 2: Z -> X[0 .. n/2).
    static void first_butterfly(const float *Z, float *X, const float *Ta, int n) {
        const int h = n / 2, q4 = n / 4;
        for (int q = 0; q < n / 8; ++q) {
            const int m = 2 * q;
            const float c = Ta[h - 4 - 4 * q], s = Ta[h - 3 - 4 * q];
            const float d0 = Z[q4 + m] - Z[m];
            const float d1 = Z[q4 + m + 1] - Z[m + 1];
            X[q4 + m] = Z[q4 + m] + Z[m];
            X[q4 + m + 1] = Z[q4 + m + 1] + Z[m + 1];
            X[m] = d0 * c + d1 * s;
            X[m + 1] = d1 * c - d0 * s;
        }
    }
    // Step 3's last pass (g = 4), in place on each group of four. The merged
    // sweep leaves the groups at even places in their block of 16 before the
    // g = 8 pass's last turn: their first values are (-X[k + 1], X[k]).
    static void quarter_pass(float *X, int n) {
        for (int k = 0; k < n / 2; k += 4) {
            const bool even = !(k & 4);
            const float y0 = even ? -X[k + 1] : X[k], y1 = even ? X[k] : X[k + 1];
            const float a0 = X[k + 2] - y0, a1 = X[k + 3] - y1;
            X[k + 2] = X[k + 2] + y0;
            X[k + 3] = X[k + 3] + y1;
            X[k] = a0;
            X[k + 1] = a1;
        }
    }
    // Step 4: X -> Z.
    static void bitrev(const float *X, float *Z, const uint16_t *R, int n) {
        const int h = n / 2, q4 = n / 4;
        for (int i = 0; i < n / 8; ++i) {
            const int k = R[i];
            Z[h - 1 - 2 * i] = X[k];
            Z[h - 2 - 2 * i] = X[k + 1];
            Z[q4 - 1 - 2 * i] = X[k + 2];
            Z[q4 - 2 - 2 * i] = X[k + 3];
        }
    }
    // Step 5, in place on Z.
    static void postrotate(float *Z, const float *Tc, int n) {
        for (int j = 0; j < n / 8; ++j) {
            const int d = 2 * j, e = n / 2 - 2 - 2 * j;
            const float c0 = first(Tc, n / 8, j, n), c1 = second(Tc, n / 8, j, n);
            const float a = Z[d] - Z[e];
            const float b = Z[d + 1] + Z[e + 1];
            const float r0 = c1 * a + c0 * b;
            const float r1 = c1 * b - c0 * a;
            const float s0 = Z[d] + Z[e];
            const float s1 = Z[d + 1] - Z[e + 1];
            Z[d] = s0 + r0;
            Z[d + 1] = s1 + r1;
            Z[e] = s0 - r0;
            Z[e + 1] = r1 - s1;
        }
    }
    // Step 6: Z -> X[0 .. n).
    static void unfold(const float *Z, float *X, const float *Tb, int n) {
        const int h = n / 2;
        for (int j = 0; j < n / 4; ++j) {
            const int e = h - 2 - 2 * j;
            const float b0 = first(Tb, n / 4, e / 2, n), b1 = second(Tb, n / 4, e / 2, n);
            const float p = Z[e] * b1 - Z[e + 1] * b0;
            const float q = -(Z[e] * b0 + Z[e + 1] * b1);
            X[j] = p;
            X[h - 1 - j] = -p;
            X[h + j] = q;
            X[n - 1 - j] = q;
        }
    }

    // The whole transform, X[0 .. n/2) -> X[0 .. n), Z scratch of n/2 floats.
    static void run(float *X, float *Z, const ImdctTables &t, int n) {
        int lg = 0;
        while ((1 << lg) < n) ++lg;
        prerotate(X, Z, t.Ta, n);
        first_butterfly(Z, X, t.Ta, n);
        for (int l = 0; l < lg - 6; ++l) ImdctScalar::pass_columns(X, n, l, t.Ta);
        ImdctScalar::merged_sweep(X, n, t.Ta[n / 8]);
        quarter_pass(X, n);
        bitrev(X, Z, t.R, n);
        postrotate(Z, t.Tc, n);
        unfold(Z, X, t.Tb, n);
    }
};

#endif
