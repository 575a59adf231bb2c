# Debian packages each stage needs. One list per purpose, joined by scripts/setup.
KINNEST_BUILD_PACKAGES="build-essential pkg-config cmake nodejs npm libwebkit2gtk-4.1-dev libbrotli-dev libsoup-3.0-dev libjson-glib-dev libpq-dev libssl-dev nlohmann-json3-dev"
KINNEST_RUN_PACKAGES="libwebkit2gtk-4.1-0 libgl1-mesa-dri fonts-dejavu-core fonts-noto-color-emoji ca-certificates postgresql-15"
KINNEST_TEST_PACKAGES="libgtest-dev libgmock-dev xvfb xauth imagemagick xdotool webkit2gtk-driver dbus openbox wmctrl chromium"
