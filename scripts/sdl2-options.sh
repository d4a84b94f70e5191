# shellcheck shell=bash
# Sourced by windows-deps.sh and web-deps.sh: how SDL2 is configured for
# the cross builds. Both caches' recipes hash this file, so a changed
# option builds SDL2 again.
#
# Static, without its tests and without what the program never calls: the
# render API (it draws with OpenGL itself), HIDAPI's own gamepad drivers
# (Windows' joystick subsystem keeps its DirectInput, XInput, raw input and
# Windows.Gaming.Input ones), sensors, locale, power, filesystem paths, URL
# opening and Vulkan. Every subsystem it initialises (timer, audio, video,
# joystick, haptic, game controller, events) stays in.
sdl2_options=(
  -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_RENDER=OFF
  -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_LOCALE=OFF -DSDL_POWER=OFF
  -DSDL_FILESYSTEM=OFF -DSDL_MISC=OFF -DSDL_VULKAN=OFF
)

# Windows: desktop OpenGL, so no OpenGL ES.
# shellcheck disable=SC2034 # read by windows-deps.sh, which sources this
sdl2_windows_options=("${sdl2_options[@]}" -DSDL_OPENGLES=OFF)

# The web: built for size (the page's files are what a visitor waits for),
# and without the drivers that only an SDL_VIDEODRIVER or SDL_AUDIODRIVER
# hint chooses (offscreen and dummy video, disk and dummy audio), which a
# page never sets, and (SDL_LEAN_AND_MEAN) the fast paths of surface blits,
# RLE and YUV: the program draws no surface, and SDL's generic blit still
# does whatever it might ask. None of these options adds a configure check
# to the kept ones (cmake/sdl2-web-checks.cmake). They took the page's files
# from 662 KB to 412 KB: -Oz 32 KB, the drivers 9 KB and SDL_LEAN_AND_MEAN
# 209 KB.
# shellcheck disable=SC2034 # read by web-deps.sh, which sources this
sdl2_web_options=(
  "${sdl2_options[@]}"
  -DCMAKE_C_FLAGS_RELEASE="-Oz -DNDEBUG -DSDL_LEAN_AND_MEAN=1"
  -DSDL_OFFSCREEN=OFF -DSDL_DUMMYVIDEO=OFF -DSDL_DISKAUDIO=OFF -DSDL_DUMMYAUDIO=OFF
)
