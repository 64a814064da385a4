#!/bin/sh
# Every text the sources mark for translation is in po/orvellan.pot and translated in each
# catalogue of po/LINGUAS, and each catalogue compiles with its format strings checked.
# Usage: check_catalogues.sh PO_FOLDER SCRATCH_FOLDER XGETTEXT_COMMAND...
set -eu
po=$1
scratch=$2
shift 2
rm -rf "$scratch"
mkdir -p "$scratch"
"$@" -o "$scratch/sources.pot"
status=0
msgcmp --use-untranslated "$po/orvellan.pot" "$scratch/sources.pot" ||
  { echo "po/orvellan.pot is out of date: cmake --build <build> --target orvellan_pot" >&2; status=1; }
for language in $(grep -v '^#' "$po/LINGUAS"); do
  msgcmp "$po/$language.po" "$scratch/sources.pot" ||
    { echo "po/$language.po lacks translations" >&2; status=1; }
  msgfmt --check -o /dev/null "$po/$language.po" || status=1
done
rm -rf "$scratch"
exit $status
