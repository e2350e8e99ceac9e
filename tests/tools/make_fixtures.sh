#!/usr/bin/env bash
# Files the orvelogg program's tests run on: encoder output of several shapes,
# files the plug-in refuses for each reason the program names, chains, damage
# and other formats. Skips the work when the directory holds this version's output.
#   make_fixtures.sh DIR
set -euo pipefail
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
maker=$here/../../tools/make_sample.sh
stamp=$(cat "$0" "$maker" "$here/ogg_surgery.py" "$here/../conformance/damage.py" | md5sum | cut -d' ' -f1)
if [ -f "$dir/stamp" ] && [ "$(cat "$dir/stamp")" = "$stamp" ]; then exit 0; fi
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
ff() { ffmpeg -v error -nostdin -y "$@"; }
for ch in 1 2 3 4 5 6 7 8; do bash "$maker" "ch$ch.ogg" "$ch" 44100 1; done
bash "$maker" stereo.ogg 2 44100 3
bash "$maker" mono22k.ogg 1 22050 1
# A second stereo stream with its own serial number, for a chain that plays through.
sox -D -R -n -r 44100 -c 2 -b 16 -t wavpcm other.wav synth 1 sine 300 sine 500 gain -6
oggenc -Q -s 777 -o other.ogg other.wav
cat stereo.ogg other.ogg > chained_same.ogg
cat stereo.ogg mono22k.ogg > chained_change.ogg
# Three links, each in its own format.
bash "$maker" link8k.ogg 1 8000 3 -s 81
bash "$maker" link96k.ogg 2 96000 3 -s 82
bash "$maker" link51.ogg 6 48000 3 -s 83
cat link8k.ogg link96k.ogg link51.ogg > chain3.ogg
rm -f link8k.ogg link96k.ogg link51.ogg
# 45 KB of cover art beside plain tags; a long plain comment; 5.1 at quality 5.
# A FLAC picture block: front cover, image/png, 45000 bytes of image.
python3 -c "import os,struct,sys; img=os.urandom(45000); m=b'image/png'; sys.stdout.buffer.write(struct.pack('>II',3,len(m))+m+struct.pack('>IIIIII',0,64,64,24,0,len(img))+img)" > cover.bin
bash "$maker" coverart.ogg 2 44100 2 -c "ARTIST=Someone" -c "TITLE=Theme" \
  -c "METADATA_BLOCK_PICTURE=$(base64 -w0 cover.bin)"
bash "$maker" longtag.ogg 2 44100 2 -c "ARTIST=Someone" -c "LYRICS=$(head -c 9000 /dev/zero | tr '\0' x)"
bash "$maker" surround_q5.ogg 6 48000 1 -q 5
# Low rate, so the merged page still ends inside the open's 8192 bytes.
bash "$maker" lowrate.ogg 2 8000 8
python3 "$here/ogg_surgery.py" share-setup lowrate.ogg shared_setup.ogg
# The start some encoders write: audio on the setup's page at granule 0.
python3 "$here/ogg_surgery.py" setup-takes 1 stereo.ogg setup_one_packet.ogg
python3 "$here/ogg_surgery.py" setup-takes 3 stereo.ogg setup_packets.ogg
python3 "$here/ogg_surgery.py" late-start stereo.ogg late_start.ogg
python3 "$here/ogg_surgery.py" after-eos stereo.ogg after_eos.ogg
python3 "$here/ogg_surgery.py" bad-crc stereo.ogg bad_crc.ogg
python3 "$here/ogg_surgery.py" garbage stereo.ogg garbage.ogg
head -c 2000 stereo.ogg > cut_in_headers.ogg
head -c 10000 stereo.ogg > cut_in_audio.ogg
# Other formats, in and out of Ogg.
ff -f lavfi -i sine=f=440:d=1 -c:a libopus opus.ogg
ff -f lavfi -i sine=f=440:d=1 -c:a flac -f ogg flac.ogg
ff -f lavfi -i sine=f=440:d=1:sample_rate=16000 -c:a libspeex -f ogg speex.ogg
ff -f lavfi -i testsrc=d=1:s=64x48 -c:v libtheora -f ogg theora.ogg
ff -f lavfi -i sine=f=440:d=1 -c:a libmp3lame -f mp3 mp3.ogg
ff -f lavfi -i sine=f=440:d=1 -f wav wav.ogg
printf 'not audio at all\n' > text.ogg
: > empty.ogg
rm -f cover.bin other.wav
echo "$stamp" > stamp
