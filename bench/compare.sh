#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-batch benchmark: kavlo-batch against ImageMagick, GraphicsMagick, libvips and a floor made
# of the bare codecs, on 24 real photographs, as many jobs for every tool as it has cores (2 unless
# --cpus says otherwise), every tool held to those cores. See bench/README.md.
#
#   bench/compare.sh [--runs N] [--warmup N] [--tasks a,b,...] [--tools kavlo,im,...] [--quick]
#                    [--check] [--no-memory] [--no-kavlo] [--cpus LIST|all]
#
# kavlo-batch is taken from ${BUILD_DIR:-build}/kavlo-batch: run ./test.sh first, or better a
# Release build:  cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVLO_BUILD_APP=OFF
#                 cmake --build build-rel --target kavlo-batch && BUILD_DIR=build-rel bench/compare.sh
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-build}
[[ $BUILD_DIR = /* ]] || BUILD_DIR=$ROOT/$BUILD_DIR
KAVLO=$BUILD_DIR/kavlo-batch
CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/kavlo-bench
RAM=${KAVLO_BENCH_RAM:-/dev/shm/kavlo-bench}

RUNS=5
WARMUP=1
TASKS=a,b,c,d,e,f,g,h,i,j,k,l,m,n
TOOLS=kavlo,im,gm,vips,vips-all,floor
CHECK=0
MEMORY=1
NEED_KAVLO=1
CPUS=0,1

usage() { sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit "${1:-0}"; }
while [ $# -gt 0 ]; do
  case $1 in
    --runs) RUNS=$2; shift 2 ;;
    --warmup) WARMUP=$2; shift 2 ;;
    --tasks) TASKS=$2; shift 2 ;;
    --tools) TOOLS=$2; shift 2 ;;
    --quick) RUNS=3; WARMUP=0; shift ;;
    --check) CHECK=1; shift ;;
    --no-memory) MEMORY=0; shift ;;
    --no-kavlo) NEED_KAVLO=0; TOOLS=${TOOLS//kavlo,/}; shift ;;
    --cpus) CPUS=$2; shift 2 ;;
    -h|--help) usage 0 ;;
    *) echo "unknown option: $1" >&2; usage 2 >&2 ;;
  esac
done
[ "$RUNS" -ge 2 ] 2>/dev/null || { echo "--runs needs a number of 2 or more" >&2; exit 2; }
[ "$CPUS" = all ] && CPUS=0-$(($(nproc) - 1))
# Every side runs under "taskset -c $CPUS" with one job per core there: kavlo-batch -j JOBS, the
# per-file tools JOBS processes at a time, each held to one thread, since libvips starts a thread
# per processor in every process, ImageMagick and GraphicsMagick one OpenMP thread per processor,
# and aom several of its own; otherwise a row is won or lost by the threads, not the work.
JOBS=$(taskset -c "$CPUS" nproc) || { echo "--cpus needs a CPU list such as 0,1 or 0-7" >&2; exit 2; }
PIN=(taskset -c "$CPUS")
PEER_ENV=(env VIPS_CONCURRENCY=1 MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 OMP_THREAD_LIMIT=1)

if [ "$NEED_KAVLO" = 1 ] && [ ! -x "$KAVLO" ]; then
  cat >&2 <<EOF
$KAVLO is not built. Build it first (Release for meaningful figures):
  cmake -S $ROOT -B $ROOT/build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVLO_BUILD_APP=OFF
  cmake --build $ROOT/build-rel --target kavlo-batch
  BUILD_DIR=build-rel $0
(or run ./test.sh, which builds into build/; --no-kavlo measures the other tools alone)
EOF
  exit 1
fi

# ---- tools: bench-only packages, installed once when missing ---------------------------------
PACKAGES=(imagemagick graphicsmagick libvips-tools libjpeg-turbo-progs hyperfine time jq
          libpng-dev zlib1g-dev libheif-dev libtiff-dev webp libjxl-tools lomiri-wallpapers-16.04
          mate-backgrounds gifsicle libgif-dev)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

mkdir -p "$BUILD_DIR" "$CACHE" "$RAM"
FLOOR=$BUILD_DIR/png_encode_floor
if [ ! -x "$FLOOR" ] || [ "$ROOT/bench/png_encode_floor.c" -nt "$FLOOR" ]; then
  cc -O2 "$ROOT/bench/png_encode_floor.c" -lpng -lz -o "$FLOOR"
fi
AVIF_FLOOR=$BUILD_DIR/avif_encode_floor
if [ ! -x "$AVIF_FLOOR" ] || [ "$ROOT/bench/avif_encode_floor.c" -nt "$AVIF_FLOOR" ]; then
  cc -O2 "$ROOT/bench/avif_encode_floor.c" -lheif -o "$AVIF_FLOOR"
fi
TIFF_FLOOR=$BUILD_DIR/tiff_decode_floor
if [ ! -x "$TIFF_FLOOR" ] || [ "$ROOT/bench/tiff_decode_floor.c" -nt "$TIFF_FLOOR" ]; then
  cc -O2 "$ROOT/bench/tiff_decode_floor.c" -ltiff -o "$TIFF_FLOOR"
fi
ANIM_GEN=$BUILD_DIR/animated_gif
if [ ! -x "$ANIM_GEN" ] || [ "$ROOT/bench/animated_gif.c" -nt "$ANIM_GEN" ]; then
  cc -O2 "$ROOT/bench/animated_gif.c" -lgif -o "$ANIM_GEN"
fi
# The aom speed of kavlo's AVIF writer (picture/heif_files.h), given to every AVIF encoder here.
AVIF_SPEED=6

# ---- the corpus ------------------------------------------------------------------------------
# 24 photographs, 1365x1074 to 5312x2988, 148.97 megapixels, from lomiri-wallpapers-16.04 and
# mate-backgrounds: every lomiri photo, and mate's nature photos but GreenMeadow (smaller than
# the rest), Wood and YellowFlower (to keep 24). 13 are progressive JPEGs; chroma sampling is a
# mix of 4:4:4, 4:2:2 and 4:2:0, as photos from the wild are.
BG=/usr/share/backgrounds
CORPUS=(
  "$BG/Bridge_by_Sander_Klootwijk.jpg"          # 4352x2448
  "$BG/Dragonfly_by_Bolly.jpg"                  # 4224x3168
  "$BG/Picture_0B_by_freespace.jpg"             # 2572x1740
  "$BG/Picture_1A_by_freespace.jpg"             # 1365x1074
  "$BG/Wine_by_Jakkub_Mede.jpg"                 # 2560x3837
  "$BG/aitzgorri_by_Aitzol_Berasategi.jpg"      # 3088x2056
  "$BG/analogpattern_by_Peter_Nerlich.jpg"      # 2880x2160
  "$BG/free_by_Peter_Nerlich.jpg"               # 2880x2160
  "$BG/friends_by_Aitzol_Berasategi.jpg"        # 2056x3088
  "$BG/greentock_by_Peter_Nerlich.jpg"          # 2880x2160
  "$BG/life_by_Aitzol_Berasategi.jpg"           # 3088x2056
  "$BG/picosdeeuropa_by_Aitzol_Berasategi.jpg"  # 3264x2448
  "$BG/seeding_by_Clements_Engelhardt.jpg"      # 5312x2988
  "$BG/sunset_by_Aitzol_Berasategi.jpg"         # 4272x2848
  "$BG/umang_by_Abhishek_Mudgal.jpg"            # 3840x2160
  "$BG/mate/nature/Aqua.jpg"                    # 2560x1600
  "$BG/mate/nature/Blinds.jpg"                  # 1920x1200
  "$BG/mate/nature/Dune.jpg"                    # 1680x1050
  "$BG/mate/nature/FreshFlower.jpg"             # 1600x1203
  "$BG/mate/nature/Garden.jpg"                  # 2560x1600
  "$BG/mate/nature/LadyBird.jpg"                # 2560x1600
  "$BG/mate/nature/RainDrops.jpg"               # 1920x1200
  "$BG/mate/nature/Storm.jpg"                   # 1920x1280
  "$BG/mate/nature/TwoWings.jpg"                # 2560x1600
)

CORPUS_DIR=$CACHE/corpus-v1
if [ ! -f "$CORPUS_DIR/complete" ]; then
  echo "Building the corpus in $CORPUS_DIR (once) ..." >&2
  rm -rf "$CORPUS_DIR"
  mkdir -p "$CORPUS_DIR"/{jpg,png,bmp,tga}
  : >"$CORPUS_DIR/sizes.tsv"
  for f in "${CORPUS[@]}"; do
    [ -f "$f" ] || { echo "missing corpus file $f" >&2; exit 1; }
    name=$(basename "$f" .jpg)
    cp "$f" "$CORPUS_DIR/jpg/$name.jpg"
    # plain 8-bit RGB copies without ancillary chunks (no gAMA: nothing to gamma-correct)
    convert "$f" -define png:exclude-chunk=all "PNG24:$CORPUS_DIR/png/$name.png"
    convert "$f" "BMP3:$CORPUS_DIR/bmp/$name.bmp"
    convert "$f" "$CORPUS_DIR/tga/$name.tga"
    printf '%s\t%s\n' "$name" "$(identify -format '%w %h' "$f" | tr ' ' '\t')" >>"$CORPUS_DIR/sizes.tsv"
  done
  touch "$CORPUS_DIR/complete"
fi
# TIFF copies (8-bit RGB strips, LZW as scanners and ImageMagick write them by default), made
# beside an existing corpus too.
if [ ! -f "$CORPUS_DIR/tif/complete" ]; then
  mkdir -p "$CORPUS_DIR/tif"
  for f in "$CORPUS_DIR/jpg"/*.jpg; do
    convert "$f" -compress lzw "TIFF:$CORPUS_DIR/tif/$(basename "$f" .jpg).tif"
  done
  touch "$CORPUS_DIR/tif/complete"
fi
# The animation tasks' source: one 100-frame 640x480 GIF (moving shapes over a gradient).
if [ ! -f "$CORPUS_DIR/gif/in.gif" ]; then
  mkdir -p "$CORPUS_DIR/gif"
  "$ANIM_GEN" 640 480 100 "$CORPUS_DIR/gif/in.gif"
fi
# The photo GIF task's source: 30 frames of 640x480 panning over a photo, quantized by ImageMagick,
# so that every frame has more than 256 colours once halved and goes through libimagequant.
if [ ! -f "$CORPUS_DIR/pgif/photo.gif" ]; then
  mkdir -p "$CORPUS_DIR/pgif"
  frames=()
  for i in $(seq 0 29); do frames+=("(" mpr:p -crop "640x480+$((i * 10))+$((i * 4))" +repage ")"); done
  convert "$BG/mate/nature/LadyBird.jpg" -resize 960x600 -write mpr:p +delete "${frames[@]}" \
    -set delay 10 -loop 0 "$CORPUS_DIR/pgif/photo.tmp.gif"
  mv "$CORPUS_DIR/pgif/photo.tmp.gif" "$CORPUS_DIR/pgif/photo.gif"
fi
# A source folder's file name extension: the folder's name, but for pgif.
EXT() { case $1 in pgif) echo gif ;; *) echo "$1" ;; esac; }
MPIX=$(awk -F'\t' '{s += $2 * $3} END {printf "%.2f", s / 1e6}' "$CORPUS_DIR/sizes.tsv")
NFILES=$(wc -l <"$CORPUS_DIR/sizes.tsv")

# Sources live in RAM too: kavlo-batch writes beside its sources, and no tool should wait on a disk.
# Only the pictures go: a marker such as tif/complete would become a source every tool fails on.
for kind in jpg png bmp tif gif pgif; do
  mkdir -p "$RAM/src/$kind"
  find "$RAM/src/$kind" -maxdepth 1 -type f ! -name "*.$(EXT $kind)" -delete
  for f in "$CORPUS_DIR/$kind"/*."$(EXT $kind)"; do
    t=$RAM/src/$kind/$(basename "$f")
    [ -f "$t" ] && [ "$(stat -c %s "$t")" = "$(stat -c %s "$f")" ] || cp "$f" "$t"
  done
done

# ---- tasks -----------------------------------------------------------------------------------
# Each tool gets one argv per file, NUL-separated, run by "xargs -0 -nN -P$JOBS" (one process per
# file, JOBS at a time); kavlo-batch gets the whole list in one process with -j $JOBS.
declare -A TASK_NAME=(
  [a]="JPG->PNG" [b]="JPG->BMP" [c]="JPG->JPG q90" [d]="JPG->JPG 1/2 smooth q90"
  [e]="PNG->TGA" [f]="BMP->PNG" [g]="JPG->WebP q80" [h]="JPG->AVIF q60" [i]="TIFF->JPG q90"
  [j]="JPG->JXL lossless recompression" [k]="JPG->JXL q90 from pixels"
  [l]="GIF 100 frames->animated WebP 1/2 q75" [m]="GIF 100 frames->GIF 1/2"
  [n]="photo GIF 30 frames->GIF 1/2")
declare -A TASK_IN=([a]=jpg [b]=jpg [c]=jpg [d]=jpg [e]=png [f]=bmp [g]=jpg [h]=jpg [i]=tif [j]=jpg [k]=jpg [l]=gif [m]=gif [n]=pgif)
declare -A TASK_OUT=([a]=png [b]=bmp [c]=jpg [d]=jpg [e]=tga [f]=png [g]=webp [h]=avif [i]=jpg [j]=jxl [k]=jxl [l]=webp [m]=gif [n]=gif)
declare -A KAVLO_ARGS=(
  [a]="--format png" [b]="--format bmp" [c]="--format jpg --quality 90"
  [d]="--format jpg --quality 90 -o half -s smooth" [e]="--format tga" [f]="--format png"
  [g]="--format webp --quality 80" [h]="--format avif --quality 60" [i]="--format jpg --quality 90"
  [j]="--format jxl" [k]="--format jxl --quality 90 --no-jpeg-recompress"
  [l]="--format webp --quality 75 -o half" [m]="--format gif -o half" [n]="--format gif -o half")
# Equal encoder settings: WebP lossy at quality 80, method 4, default preset, 4:2:0 (libwebp's
# and every tool's default); AVIF through libheif and aom at quality 60, speed $AVIF_SPEED, 4:2:0,
# 8 bits, aom's default threads (libvips' effort is 9 - speed); JPEG at quality 90 as in (c).
# JPEG XL at effort 7 (cjxl's default, kavlo's writer's), one thread per file: (j) recompresses
# the JPEG's coefficients (cjxl's default for JPEG input; ImageMagick 6 has no JPEG XL and
# libvips only encodes pixels), (k) encodes the decoded pixels at distance 1.0 (quality 90 by
# cjxl's mapping) for cjxl and libvips alike.
# (l) and (m): animations, every frame coalesced and halved; the floors are gif2webp (lossy q75 at
# full size, as it cannot resize) and gifsicle --resize; (n) the same for a photo GIF, whose halved
# frames need new colours (libimagequant in kavlo, gifsicle its own reduction).

LABEL() {
  case $1 in
    kavlo) echo "kavlo-batch -j$JOBS" ;; im) echo "ImageMagick" ;; gm) echo "GraphicsMagick" ;;
    vips) echo "libvips" ;; vips-all) echo "libvips all filters" ;; floor) echo "floor" ;;
  esac
}

# Sets WORDS to the per-file argv of tool $1 on task $2, with @IN@ and @OUT@ standing for the
# input and output paths; leaves it empty when the tool has nothing for the task.
ARGV() {
  WORDS=()
  case $1:$2 in
    im:a|im:b|im:e|im:f) WORDS=(convert @IN@ @OUT@) ;;
    im:c|im:i) WORDS=(convert @IN@ -quality 90 @OUT@) ;;
    im:g) WORDS=(convert @IN@ -quality 80 -define webp:method=4 @OUT@) ;;
    im:h) WORDS=(convert @IN@ -quality 60 @OUT@) ;;  # ImageMagick 6 leaves speed and chroma at libheif's 6 and 4:2:0
    im:d) WORDS=(convert @IN@ -filter Triangle -resize 50% -quality 90 @OUT@) ;;
    im:l) WORDS=(convert @IN@ -coalesce -resize 50% -quality 75 @OUT@) ;;
    im:m|im:n) WORDS=(convert @IN@ -coalesce -resize 50% @OUT@) ;;
    gm:a|gm:b|gm:e|gm:f) WORDS=(gm convert @IN@ @OUT@) ;;
    gm:c) WORDS=(gm convert @IN@ -quality 90 @OUT@) ;;
    gm:d) WORDS=(gm convert @IN@ -filter Triangle -resize 50% -quality 90 @OUT@) ;;
    vips:a|vips:b|vips:f) WORDS=(vips copy @IN@ @OUT@) ;;
    vips:c|vips:i) WORDS=(vips copy @IN@ "@OUT@[Q=90]") ;;
    vips:g) WORDS=(vips copy @IN@ "@OUT@[Q=80,effort=4]") ;;
    vips:h) WORDS=(vips copy @IN@ "@OUT@[Q=60,compression=av1,effort=$((9 - AVIF_SPEED)),subsample-mode=on]") ;;
    vips:d) WORDS=(vips resize @IN@ "@OUT@[Q=90]" 0.5 --kernel linear) ;;
    vips:e) WORDS=(vips magicksave @IN@ @OUT@ --format TGA) ;;
    vips:k) WORDS=(vips copy @IN@ "@OUT@[distance=1.0,effort=7]") ;;
    vips-all:a|vips-all:f) WORDS=(vips pngsave @IN@ @OUT@ --filter all) ;;
    floor:a) WORDS=(sh -c 'djpeg -pnm "$0" | "'"$FLOOR"'" - "$1"' @IN@ @OUT@) ;;
    floor:b) WORDS=(djpeg -bmp -outfile @OUT@ @IN@) ;;
    floor:c) WORDS=(sh -c 'djpeg -pnm "$0" | cjpeg -quality 90 -outfile "$1"' @IN@ @OUT@) ;;
    floor:e) WORDS=("$FLOOR" --decode @IN@) ;;
    floor:f) WORDS=("$FLOOR" @IN@ @OUT@) ;;
    floor:g) WORDS=(cwebp -quiet -q 80 -m 4 @IN@ -o @OUT@) ;;
    floor:h) WORDS=(sh -c 'djpeg -pnm "$0" | "'"$AVIF_FLOOR"'" 60 '"$AVIF_SPEED"' - "$1"' @IN@ @OUT@) ;;
    floor:j) WORDS=(cjxl --quiet --num_threads=0 -e 7 @IN@ @OUT@) ;;
    floor:k) WORDS=(cjxl --quiet --num_threads=0 -e 7 --lossless_jpeg=0 -d 1.0 @IN@ @OUT@) ;;
    floor:l) WORDS=(gif2webp -quiet -lossy -q 75 @IN@ -o @OUT@) ;;  # full size: gif2webp cannot resize
    floor:m|floor:n) WORDS=(gifsicle --resize 320x240 @IN@ -o @OUT@) ;;
    floor:i) WORDS=(sh -c '"'"$TIFF_FLOOR"'" "$0" | cjpeg -quality 90 -outfile "$1"' @IN@ @OUT@) ;;
  esac
}

# Writes the NUL-separated argv list of tool $1 on task $2 into file $3.
WRITE_LIST() {
  local tool=$1 task=$2 list=$3 w f base
  ARGV "$tool" "$task"
  : >"$list"
  for f in "$RAM/src/${TASK_IN[$task]}"/*."$(EXT "${TASK_IN[$task]}")"; do
    base=$(basename "$f"); base=${base%.*}
    for w in "${WORDS[@]}"; do
      w=${w//@IN@/$f}
      w=${w//@OUT@/$RAM/out/$tool-$task/$base.${TASK_OUT[$task]}}
      printf '%s\0' "$w" >>"$list"
    done
  done
}

STAMP=$(date +%Y%m%d-%H%M%S)
RESULTS=$RAM/results/$STAMP
mkdir -p "$RESULTS" "$CACHE/results"
TSV=$RESULTS/results.tsv
: >"$TSV"

load1() { cut -d' ' -f1 /proc/loadavg; }

IFS=, read -r -a task_list <<<"$TASKS"
IFS=, read -r -a tool_list <<<"$TOOLS"

echo "kavlo-bench $STAMP: $NFILES photos, $MPIX MP, runs $RUNS, warm-up $WARMUP, $(nproc) cores, CPUs $CPUS ($JOBS jobs)" >&2
echo "uptime at start: $(uptime)" >&2

for task in "${task_list[@]}"; do
  [ -n "${TASK_NAME[$task]:-}" ] || { echo "unknown task $task" >&2; exit 2; }
  for tool in "${tool_list[@]}"; do
    work=""
    if [ "$tool" = kavlo ]; then
      work=$RAM/work/kavlo-$task
      src=$RAM/src/${TASK_IN[$task]}
      prepare="rm -rf '$work' && mkdir -p '$work' && ln '$src'/* '$work'/"
      cmd="${PIN[*]} '$KAVLO' -j $JOBS ${KAVLO_ARGS[$task]} '$work'/*.$(EXT "${TASK_IN[$task]}")"
      memcmd="/usr/bin/time -f %M -o '$RESULTS/mem-$tool-$task' $cmd"
    else
      ARGV "$tool" "$task"
      [ ${#WORDS[@]} -gt 0 ] || continue
      n=${#WORDS[@]}
      list=$RESULTS/list-$tool-$task
      WRITE_LIST "$tool" "$task" "$list"
      out=$RAM/out/$tool-$task
      prepare="rm -rf '$out' && mkdir -p '$out'"
      cmd="${PIN[*]} xargs -0 -n$n -P$JOBS ${PEER_ENV[*]} <'$list'"
      memcmd="${PIN[*]} xargs -0 -n$n -P$JOBS ${PEER_ENV[*]} /usr/bin/time -a -f %M -o '$RESULTS/mem-$tool-$task' <'$list'"
    fi
    echo "== $task ${TASK_NAME[$task]}: $(LABEL "$tool")   (load $(load1))" >&2
    before=$(load1)
    hyperfine --style basic --warmup "$WARMUP" --runs "$RUNS" --prepare "$prepare" \
      --export-json "$RESULTS/$tool-$task.json" "$cmd" >&2
    after=$(load1)
    mem=""
    if [ "$MEMORY" = 1 ] && [ "$tool" != floor ]; then
      rm -f "$RESULTS/mem-$tool-$task"
      bash -c "$prepare" && bash -c "$memcmd"
      if [ "$tool" = kavlo ]; then
        mem=$(tail -n1 "$RESULTS/mem-$tool-$task")
      else
        # JOBS processes run at once: the largest single process, JOBS times, bounds the peak
        mem=$(sort -n "$RESULTS/mem-$tool-$task" | tail -n1); mem=$((mem * JOBS))
      fi
    fi
    jq -r --arg task "$task" --arg tool "$tool" --arg lb "$before" --arg la "$after" --arg mem "$mem" \
      '.results[0] | [$task, $tool, .median, .min, .max, .mean, .stddev, $lb, $la, $mem] | @tsv' \
      "$RESULTS/$tool-$task.json" >>"$TSV"
  done
done

# ---- outputs must be right: kavlo's files against the floor's (or GraphicsMagick's) ----------
# PNG and JPEG outputs come from the same libraries with the same settings, so they should be
# the very same bytes; BMP headers may differ in resolution fields, so those fall back to a
# pixel comparison. Targa files are compared with GraphicsMagick's: ImageMagick 6.9.11 writes
# the top row first while its header says bottom-left origin (and reads such files back the same
# way), so its Targa files are upside down for every other reader.
if [ "$CHECK" = 1 ] && [[ ,$TOOLS, = *,kavlo,* ]]; then
  echo "Checking kavlo-batch's outputs ..." >&2
  for task in "${task_list[@]}"; do
    case $task in a|b|c|f) ref=floor ;; e) ref=gm ;; *) continue ;; esac
    [ -d "$RAM/out/$ref-$task" ] || { echo "  $task: no $ref outputs to compare with" >&2; continue; }
    same=0 pixels=0 bad=0
    for f in "$RAM/out/$ref-$task"/*; do
      base=$(basename "$f")
      mine=$RAM/work/kavlo-$task/$base
      [ "$(EXT "${TASK_IN[$task]}")" = "${TASK_OUT[$task]}" ] && mine=$RAM/work/kavlo-$task/n$base
      if [ ! -f "$mine" ]; then echo "  $task: no output $mine" >&2; bad=$((bad + 1)); continue; fi
      if cmp -s "$mine" "$f"; then same=$((same + 1)); continue; fi
      ae=$(compare -metric AE "$mine" "$f" null: 2>&1 || true)
      if [ "$ae" = 0 ]; then pixels=$((pixels + 1))
      else echo "  $task: $base differs from $ref's in $ae pixels" >&2; bad=$((bad + 1)); fi
    done
    echo "  $task ${TASK_NAME[$task]}: $same byte-identical, $pixels pixel-identical, $bad different (reference: $ref)" >&2
  done
fi

# ---- the table -------------------------------------------------------------------------------
{
  echo "kavlo-bench $STAMP  $NFILES photos, $MPIX MP, $(nproc) cores, every tool on CPUs $CPUS ($JOBS jobs), median of $RUNS runs (warm-up $WARMUP)"
  if [ -x "$KAVLO" ]; then
    echo "kavlo-batch: $KAVLO, $("$KAVLO" --version 2>&1 | head -n1), built $(date -r "$KAVLO" '+%F %T'); checkout at $(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo '?')"
  fi
  echo "tools: $(convert -version | sed -n '1s/^Version: \(ImageMagick [^ ]*\).*/\1/p'), $(gm version | sed -n '1s/^\(GraphicsMagick [^ ]*\).*/\1/p'), $(vips --version), libjpeg-turbo $(dpkg-query -W -f='${Version}' libjpeg62-turbo), libpng $(dpkg-query -W -f='${Version}' libpng16-16), zlib $(dpkg-query -W -f='${Version}' zlib1g)"
  awk -F'\t' -v mp="$MPIX" -v jobs="$JOBS" '
    function label(t) {
      return t == "kavlo" ? "kavlo-batch -j" jobs : t == "im" ? "ImageMagick" : t == "gm" ? "GraphicsMagick" : \
             t == "vips" ? "libvips" : t == "vips-all" ? "libvips all filters" : "floor"
    }
    BEGIN {
      name["a"] = "JPG->PNG"; name["b"] = "JPG->BMP"; name["c"] = "JPG->JPG q90"
      name["d"] = "JPG->JPG 1/2 smooth"; name["e"] = "PNG->TGA"; name["f"] = "BMP->PNG"
      name["g"] = "JPG->WebP q80"; name["h"] = "JPG->AVIF q60 speed 6"; name["i"] = "TIFF->JPG q90"
      name["j"] = "JPG->JXL lossless recompression, effort 7"; name["k"] = "JPG->JXL q90 (distance 1) from pixels, effort 7"
      name["l"] = "GIF 100 frames 640x480 -> animated WebP 1/2 q75"; name["m"] = "GIF 100 frames 640x480 -> GIF 1/2"
      name["n"] = "photo GIF 30 frames 640x480 -> GIF 1/2 (colours through libimagequant)"
      # targets: speed-up over a peer (at least) or ratio to the floor (at most)
      split("a im 1.6|a vips-all 1.15|a floor 1.10|b im 1.9|b vips 2.8|b floor 1.15|c im 2.8|c vips 1.9|c floor 1.15|d im 2.0|d vips 1.3|e im 1.8|e vips 3.5|e floor 1.20|f im 1.5|f vips-all 1.15|f floor 1.10|g im 1.0|g vips 1.0|g floor 1.10|h im 1.0|h vips 1.0|h floor 1.10|i im 1.0|i vips 1.0|i floor 1.10|j floor 1.10|k vips 1.0|k floor 1.10|n floor 1.5", T, "|")
      for (i in T) { split(T[i], p, " "); target[p[1] " " p[2]] = p[3] }
    }
    { key = $1 " " $2; med[key] = $3; lo[key] = $4; hi[key] = $5; lb[key] = $8; la[key] = $9; mem[key] = $10
      if (!($1 in seen)) { seen[$1] = 1; order[++ntasks] = $1 }
      tools[$1] = tools[$1] " " $2 }
    END {
      for (k = 1; k <= ntasks; k++) {
        t = order[k]; ours = med[t " kavlo"]
        printf "\n(%s) %s\n", t, name[t]
        printf "  %-20s %8s %15s %7s %9s %8s %10s  %s\n", "tool", "median s", "min-max s", "MP/s", "peak MB", "load", "ours vs", "target"
        n = split(tools[t], tl, " ")
        for (i = 1; i <= n; i++) {
          key = t " " tl[i]
          ratio = ""; tgt = ""
          if (ours != "" && tl[i] != "kavlo") {
            if (tl[i] == "floor") { ratio = sprintf("%.2fx", ours / med[key]) }
            else { ratio = sprintf("%.2fx", med[key] / ours) }
            if (key in target) {
              if (tl[i] == "floor") tgt = sprintf("<= %.2fx %s", target[key], ours / med[key] <= target[key] ? "holds" : sprintf("MISSES (%.0f%% over)", 100 * (ours / med[key] / target[key] - 1)))
              else tgt = sprintf(">= %.2fx %s", target[key], med[key] / ours >= target[key] ? "holds" : sprintf("MISSES (%.0f%% short)", 100 * (1 - med[key] / ours / target[key])))
            }
          }
          printf "  %-20s %8.2f %7.2f-%-7.2f %7.1f %9s %8s %10s  %s\n", label(tl[i]), med[key], lo[key], hi[key], mp / med[key], \
            mem[key] == "" ? "-" : sprintf("%.0f", mem[key] / 1024), lb[key] "/" la[key], ratio, tgt
        }
        if (ours != "" && mem[t " kavlo"] != "" && mem[t " im"] != "")
          printf "  peak memory: kavlo %.0f MB vs ImageMagick %.0f MB: %s\n", mem[t " kavlo"] / 1024, mem[t " im"] / 1024, \
            mem[t " kavlo"] + 0 <= mem[t " im"] + 0 ? "holds" : "MISSES"
      }
      print "\n\"ours vs\": a peer'"'"'s time over ours (speed-up), or ours over the floor'"'"'s (overhead); load: 1-minute load before/after."
      print "peak MB: kavlo-batch is one process (max RSS); the per-file tools: the largest process x" jobs " (" jobs " run at once)."
    }' "$TSV"
  echo "uptime at end: $(uptime)"
} | tee "$RESULTS/table.txt"
cp "$RESULTS/table.txt" "$CACHE/results/compare-$STAMP.txt"
echo "Raw results: $RESULTS (table also in $CACHE/results/compare-$STAMP.txt)" >&2
