# shellcheck shell=bash
# Helpers of the scripts that install packages and fetch sources: sourced,
# never run, from the top of the repository, by a script that runs with set
# -euo pipefail. Messages begin with script_name (default: the script's name).

script_name=${script_name:-$(basename "$0" .sh)}

sudo=""
if [[ $(id -u) -ne 0 ]]; then
  sudo="sudo"
fi
apt=(apt-get -o DPkg::Lock::Timeout=600)

fail() {
  echo "$script_name: $*" >&2
  exit 1
}

# Installs those of the Debian packages named that are not installed yet; a
# package of another architecture (name:i386) adds its architecture first.
install_missing_packages() {
  local package missing=()
  for package; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  ((${#missing[@]} > 0)) || return 0

  echo "$script_name: installing ${missing[*]}"
  local architecture
  for package in "${missing[@]}"; do
    if [[ $package == *:* ]]; then
      architecture=${package#*:}
      if ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
        $sudo dpkg --add-architecture "$architecture"
      fi
    fi
  done
  if ! $sudo "${apt[@]}" update -qq ||
     ! DEBIAN_FRONTEND=noninteractive $sudo "${apt[@]}" install -y -qq --no-install-recommends \
         "${missing[@]}" >/dev/null; then
    fail "could not install ${missing[*]} from Debian's packages"
  fi
}

# The version of the Debian source package unpacked in DIR, from the first
# line of DIR/debian/changelog; nothing if there is none.
source_version() {
  sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$1/debian/changelog" 2>/dev/null || true
}

# fetch_source PACKAGE[=VERSION] TITLE DIR FILE [--add-source-lines]: Debian's
# source package PACKAGE (TITLE in messages) unpacked into DIR, unless DIR/FILE
# is there already. With a VERSION, that version: a DIR of another version is
# replaced by it. Should Debian no longer serve VERSION, the version it serves
# is taken instead (or a DIR of another version kept), with a message: the
# caller's own check of the files decides whether they will do. Where apt has
# no deb-src line, --add-source-lines adds Debian 12's; without it the script
# stops.
fetch_source() {
  local request=$1 title=$2 dir=$3 file=$4 add_source_lines=${5:-}
  local package=${request%%=*} version="" present=""
  if [[ $request == *=* ]]; then
    version=${request#*=}
  fi
  if [[ -f $dir/$file ]]; then
    [[ -n $version ]] || return 0
    present=$(source_version "$dir")
    [[ $present != "$version" ]] || return 0
  fi
  if ! apt-get source --print-uris -qq "$package" >/dev/null 2>&1; then
    [[ $add_source_lines == --add-source-lines ]] ||
      fail "no deb-src line for Debian's sources: run scripts/setup.sh first"
    local list=/etc/apt/sources.list.d/tavlera-bookworm-src.sources
    printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" "Suites: bookworm" \
      "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
      $sudo tee "$list" >/dev/null || fail "could not write $list"
    $sudo apt-get update -qq || fail "apt-get update failed after adding $list"
  fi
  if [[ -n $version ]] && ! apt-get source --print-uris -qq "$request" >/dev/null 2>&1; then
    if [[ -f $dir/$file ]]; then
      echo "$script_name: $dir holds version ${present:-(unknown)} of the source of $title;" \
        "Debian no longer serves version $version, so it is kept"
      return 0
    fi
    echo "$script_name: Debian no longer serves version $version of the source of $title;" \
      "taking the version it serves"
    request=$package
  elif [[ -f $dir/$file ]]; then
    echo "$script_name: $dir holds version ${present:-(unknown)} of the source of $title, not $version"
  fi
  echo "$script_name: fetching the source of $title (apt-get source $request) into $dir"
  mkdir -p "$(dirname "$dir")"
  local fetch
  fetch=$(mktemp -d "$(dirname "$dir")/fetch.XXXXXX")
  if ! (cd "$fetch" && apt-get source -qq "$request" >/dev/null 2>&1) ||
     ! compgen -G "$fetch/$package-*/$file" >/dev/null; then
    rm -rf "$fetch"
    fail "could not fetch the source of $title from Debian (apt-get source $request)"
  fi
  rm -rf "$dir"
  mv "$fetch"/"$package"-*/ "$dir"
  rm -rf "$fetch"
}
