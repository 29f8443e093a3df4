#!/usr/bin/env bash
# Makes the small media files under www/media/ that the media test plays: a 2 s 440 Hz tone in each
# audio format and 2 s of a 64 x 64 test picture in each video format. They are kept in the tree, so
# the tests need no encoder; this is how to make them again (needs gstreamer1.0-tools and the
# encoders of gstreamer1.0-plugins-base, -good, -bad and gstreamer1.0-libav).
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/www/media"
mkdir -p "$out"
cd "$out"
tone="audiotestsrc wave=sine freq=440 volume=0.5 num-buffers=44 samplesperbuffer=1000 ! audio/x-raw,rate=22050,channels=1 ! audioconvert ! audioresample"
picture="videotestsrc pattern=smpte num-buffers=20 ! video/x-raw,width=64,height=64,framerate=10/1 ! videoconvert"
make() { gst-launch-1.0 -q $1; }
make "$tone ! lamemp3enc target=bitrate bitrate=32 cbr=true ! id3v2mux ! filesink location=tone.mp3"
make "$tone ! avenc_aac bitrate=32000 ! aacparse ! mp4mux faststart=true ! filesink location=tone.m4a"
make "$tone ! vorbisenc quality=0.1 ! oggmux ! filesink location=tone.ogg"
make "$tone ! audioresample ! audio/x-raw,rate=48000 ! opusenc bitrate=16000 ! oggmux ! filesink location=tone.opus"
make "audiotestsrc wave=sine freq=440 volume=0.5 num-buffers=16 samplesperbuffer=1000 ! audio/x-raw,rate=8000,channels=1,format=S16LE ! wavenc ! filesink location=tone.wav"
make "$tone ! flacenc ! filesink location=tone.flac"
make "$picture ! openh264enc bitrate=50000 ! h264parse ! video/x-h264,stream-format=avc,alignment=au ! mp4mux faststart=true ! filesink location=h264.mp4"
make "$picture ! vp8enc deadline=1 target-bitrate=50000 ! webmmux ! filesink location=vp8.webm"
make "$picture ! vp9enc deadline=1 target-bitrate=50000 ! webmmux ! filesink location=vp9.webm"
make "$picture ! av1enc cpu-used=8 target-bitrate=50 ! av1parse ! webmmux ! filesink location=av1.webm"
