#!/bin/bash
# Writes three A4 600-dpi pages (4960 x 7016, P6) that the project's own
# page generator did not make, for zxbench --page:
#   noise.ppm     104 MB from /dev/urandom
#   gradient.ppm  Ghostscript rendering an axial and a radial shading
#   photo.ppm     a JPEG photograph drawn at one image pixel per device
#                 pixel, tiled over the page (default: the IPP
#                 self-certification suite's color.jpg, 512 x 768)
# Usage: bench/make-other-pages.sh OUTPUT_DIR [PHOTO.jpg WIDTH HEIGHT]
set -euo pipefail
out=${1:?usage: $0 OUTPUT_DIR [PHOTO.jpg WIDTH HEIGHT]}
here=$(cd "$(dirname "$0")" && pwd)
photo=${2:-$here/../../shared/ippeveselfcert/color.jpg}
photo_width=${3:-512}
photo_height=${4:-768}
width=4960
height=7016
mkdir -p "$out"
photo=$(realpath "$photo")

{ printf 'P6\n%d %d\n255\n' "$width" "$height"; head -c $((width * height * 3)) /dev/urandom; } > "$out/noise.ppm"

gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r600 -g${width}x$height -sOutputFile="$out/gradient.ppm" - <<'PS'
<< /PageSize [595.28 841.89] >> setpagedevice
<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 595 842] /Extend [true true]
   /Function << /FunctionType 2 /Domain [0 1] /C0 [0.1 0.3 0.9] /C1 [0.95 0.8 0.1] /N 1 >> >> shfill
<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [300 420 0 300 420 260] /Extend [false false]
   /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0.2 0.2] /C1 [0.2 0.9 0.4] /N 1.5 >> >> shfill
showpage
PS

# The photograph's file name goes in as a string parameter, so it needs no
# quoting; only that file may be read.
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r600 -g${width}x$height -sOutputFile="$out/photo.ppm" \
    --permit-file-read="$photo" -sPhoto="$photo" -dPW="$photo_width" -dPH="$photo_height" - <<'PS'
<< /PageSize [595.28 841.89] >> setpagedevice
/s 72 600 div def
0 1 9 { /row exch def
  0 1 9 { /col exch def
    gsave col PW mul s mul row PH mul s mul translate PW s mul PH s mul scale
    /DeviceRGB setcolorspace
    << /ImageType 1 /Width PW /Height PH /BitsPerComponent 8 /Decode [0 1 0 1 0 1]
       /ImageMatrix [PW 0 0 PH neg 0 PH] /DataSource Photo (r) file /DCTDecode filter >> image
    grestore } for } for
showpage
PS
ls -l "$out"/noise.ppm "$out"/gradient.ppm "$out"/photo.ppm
