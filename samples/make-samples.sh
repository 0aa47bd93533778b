#!/usr/bin/env bash
# Draws the sample pictures with ImageMagick: a sun rising over hills in five steps, in
# different sizes, some saved as BMP and some as JPEG. Run it again to remake them.
set -euo pipefail
cd "$(dirname "$0")"

# name size format sun-height sky-top sky-bottom
draw() {
    local name=$1 size=$2 sunY=$3 top=$4 bottom=$5
    local w=${size%x*} h=${size#*x}
    # BMP files are written with the plain 40-byte info header every reader knows.
    local out=$name
    [[ $name == *.bmp ]] && out="BMP3:$name"
    local r=$(( h / 9 ))
    convert -size "$size" "gradient:${top}-${bottom}" \
        -fill '#ffd54a' -stroke '#ffb300' -strokewidth 2 \
        -draw "circle $(( w / 2 )),$(( h * sunY / 100 )) $(( w / 2 + r )),$(( h * sunY / 100 ))" \
        -stroke none -fill '#2e5d34' \
        -draw "ellipse $(( w / 4 )),$h $(( w / 2 )),$(( h * 3 / 10 )) 180,360" \
        -fill '#3f7d45' \
        -draw "ellipse $(( w * 3 / 4 )),$h $(( w / 2 )),$(( h / 4 )) 180,360" \
        -fill '#00000060' -draw "rectangle 0,0 $(( w - 1 )),$(( h / 12 ))" \
        -type TrueColor "$out"
}

draw 1-dawn.jpg    640x480 78 '#1b2a49' '#c86b5a'
draw 2-sunrise.bmp 320x240 62 '#2c4a7a' '#f0a060'
draw 3-morning.jpg 480x640 46 '#3a6fb0' '#f3c98b'
draw 4-day.bmp     400x300 30 '#4a90d9' '#bfe3ff'
draw 5-noon.jpg    800x450 16 '#3d8fe0' '#e6f4ff'
