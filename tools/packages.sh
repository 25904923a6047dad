# The Debian packages the project needs, shared by run.sh and test.sh.
# Sourced, not run: defines build_packages, test_packages, fuzz_packages and
# install_packages.

build_packages=(g++ cmake ninja-build libcli11-dev nlohmann-json3-dev libglut-dev libgl-dev libx11-dev pkg-config libcairo2-dev libfontconfig-dev fonts-dejavu-core libtbb-dev libtomlplusplus-dev)
test_packages=(googletest libgtest-dev libbenchmark-dev ghostscript xvfb xdotool libgl1-mesa-dri python3 librsvg2-bin poppler-utils chromium python3-ezdxf clang-format)
# The fuzz run of test.sh: clang and the libFuzzer runtime of its version, which clang
# only recommends (Debian 12's clang is version 14). Without them the run is skipped.
fuzz_packages=(clang libclang-rt-14-dev)

# install_packages PACKAGE...: installs those not yet installed. As root it uses
# apt-get; otherwise it names the missing packages and fails.
install_packages() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Missing system packages; install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
}
