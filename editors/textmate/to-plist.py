#!/usr/bin/env python3
"""Writes the TextMate grammar in the XML property-list form that Sublime Text
and TextMate itself read (editors/sublime/Tamrel.tmLanguage). The JSON grammar
beside this script is the one home of the rules; with --check this compares
the committed property list with a fresh conversion instead of writing it."""
import json
import plistlib
import sys
from pathlib import Path

here = Path(__file__).resolve().parent
source = here / "tamrel.tmLanguage.json"
target = here.parent / "sublime" / "Tamrel.tmLanguage"

converted = plistlib.dumps(json.loads(source.read_text(encoding="utf-8")), sort_keys=True)
if sys.argv[1:] == ["--check"]:
    if target.read_bytes() != converted:
        sys.exit(f"{target} is out of date: run {Path(__file__).name} after changing {source.name}")
    print(f"{target.name} matches {source.name}")
else:
    target.write_bytes(converted)
