#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with, when
# any is missing. Usage: scripts/deps.sh [build|test|bench|windows]
set -euo pipefail

packages=(cmake g++ make pkg-config libboost-dev libcurl4-openssl-dev nlohmann-json3-dev ca-certificates
  libsqlite3-dev libsqlitecpp-dev libsodium-dev libcli11-dev libxml2-dev libhowardhinnant-date-dev tzdata ccache
  libssl-dev libxmlsec1-dev libcairo2-dev libqrencode-dev fonts-dejavu-core)
case "${1:-build}" in
  build) ;;
  test)
    # iproute2 brings up loopback in the network namespace each test on the
    # agent's port runs in (unshare comes with util-linux, always there).
    packages+=(libgtest-dev libgmock-dev googletest chromium iproute2)
    # The invoice tests check our files with independent tools: the XML
    # signature (xmlsec1), the schemas (xmllint), the DANFE's text and its
    # barcodes (pdftotext, pdftoppm, zbarimg); openssl makes test certificates.
    # The test authoriser is a Python 3 script over those same tools.
    packages+=(xmlsec1 libxml2-utils poppler-utils zbar-tools openssl python3)
    # The fuzz targets: clang and its libFuzzer and sanitizer runtimes.
    packages+=(clang libclang-rt-14-dev)
    # The browser tests need Node.js 20 or later with npm; a Node.js installed
    # from elsewhere (with its own npm) is used as it is.
    command -v node >/dev/null || packages+=(nodejs npm)
    ;;
  bench) packages+=(nginx-light wrk curl) ;;
  # The cross-compiler for the Windows executables; its posix flavour is the
  # one whose libstdc++ has std::thread and std::mutex.
  windows) packages+=(g++-mingw-w64-x86-64-posix wine64 binutils-mingw-w64-x86-64 python3 curl) ;;
  *) echo "usage: $0 [build|test|bench|windows]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
