# Debian packages each stage needs. One list per purpose, joined by scripts/setup.
KINNEST_BUILD_PACKAGES="build-essential pkg-config cmake nodejs npm libwebkit2gtk-4.1-dev libbrotli-dev libsoup-3.0-dev libjson-glib-dev libpq-dev libssl-dev nlohmann-json3-dev"
KINNEST_RUN_PACKAGES="libwebkit2gtk-4.1-0 libgl1-mesa-dri fonts-dejavu-core fonts-inter fonts-noto-color-emoji ca-certificates postgresql-15 xdg-utils desktop-file-utils"
KINNEST_TEST_PACKAGES="libgtest-dev libgmock-dev xvfb xauth imagemagick xdotool x11-utils webkit2gtk-driver dbus libglib2.0-bin python3-gi gir1.2-glib-2.0 openbox wmctrl chromium openssl"
# The Debian packages' checks: the validators and the link handler query.
KINNEST_TEST_PACKAGES="$KINNEST_TEST_PACKAGES lintian desktop-file-utils appstream xdg-utils"
# The page build needs Node.js 22.12 or newer (the pinned backend client asks for 22, Vite 8 for
# 20.19 or 22.12) and npm 11; Debian 12 ships Node.js 18 and npm 9, so scripts/setup brings these from
# the npm registry into KINNEST_NODE_PREFIX when the machine has older ones.
KINNEST_NODE_VERSION="22.23.3"
KINNEST_NPM_VERSION="11.19.1"
KINNEST_NODE_PREFIX="/usr/local"
