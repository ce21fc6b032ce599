#!/usr/bin/env python3
"""Writes ui/licenses/third-party.md, the licences of the components the launcher
is built from, out of the licence texts Debian installs with them."""
import gzip
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent
COMMON = pathlib.Path("/usr/share/common-licenses")
DOC = pathlib.Path("/usr/share/doc")


def standalone_license(package: str, name: str) -> str:
    """The text of a 'License: name' paragraph of a Debian copyright file."""
    text = (DOC / package / "copyright").read_text(encoding="utf-8")
    for para in re.split(r"\n\s*\n", text):
        lines = para.splitlines()
        for i, line in enumerate(lines):
            if line.strip() != f"License: {name}":
                continue
            # The licence text is the indented lines that follow its name.
            body = []
            for l in lines[i + 1:]:
                if not l.startswith(" "):
                    break
                body.append(l[1:])
            if body:
                return "\n".join("" if l.strip() == "." else l.rstrip() for l in body).strip()
    raise SystemExit(f"{package}: no text for License: {name}")


def unicode_data_license() -> str:
    """The permission notice of the Unicode data files, from Debian's unicode-data."""
    text = (DOC / "unicode-data" / "copyright").read_text(encoding="utf-8")
    start = text.index("Permission is hereby granted")
    end = text.index("authorization of the copyright holder.") + len("authorization of the copyright holder.")
    return "\n".join(l.strip() for l in text[start:end].splitlines())


def common(name: str) -> str:
    return (COMMON / name).read_text(encoding="utf-8").strip()


COMPONENTS = [
    ("Qt 6", "Copyright (C) The Qt Company Ltd. and other contributors.\n"
     "Qt is used under the GNU Lesser General Public License version 3, whose text follows, "
     "together with the GNU General Public License version 3 that it builds on.",
     [common("LGPL-3"), common("GPL-3")]),
    ("libcurl", "Copyright (C) Daniel Stenberg and many contributors.",
     [standalone_license("libcurl4-openssl-dev", "curl")]),
    ("nghttp2", "Copyright (C) Tatsuhiro Tsujikawa and the nghttp2 contributors.\n"
     "libcurl speaks HTTP/2 through the nghttp2 library.",
     [standalone_license("libnghttp2-14", "Expat")]),
    ("OpenSSL", "Copyright (C) The OpenSSL Project Authors.\n"
     "OpenSSL 3 is used under the Apache License 2.0.", [common("Apache-2.0")]),
    ("nlohmann/json", "Copyright (C) Niels Lohmann.",
     [standalone_license("nlohmann-json3-dev", "Expat")]),
    ("RapidJSON", "Copyright (C) 2015 THL A29 Limited, a Tencent company, and Milo Yip.\n"
     "RapidJSON reads the game manifest and the local state file.",
     [standalone_license("rapidjson-dev", "Expat")]),
    ("Unicode Character Database", "Copyright (C) 1991-2022 Unicode, Inc.\n"
     "The Unicode lower-casing tables are generated from the Unicode Character Database "
     "under this licence.",
     [unicode_data_license()]),
    ("Boost", "Boost.URL and the Boost libraries it uses are distributed under the Boost Software License 1.0.",
     [standalone_license("libboost1.81-dev", "BSL-1.0")]),
    ("Inter", "Copyright 2016-2022 The Inter Project Authors (https://github.com/rsms/inter).\n"
     "The Inter font is used under the SIL Open Font License 1.1.",
     [standalone_license("fonts-inter", "OFL-1.1")]),
    ("Cinzel", "Copyright 2020 The Cinzel Project Authors (https://github.com/NDISCOVER/Cinzel).\n"
     "The Cinzel font is used under the SIL Open Font License 1.1.",
     [standalone_license("fonts-inter", "OFL-1.1")]),
]


def main() -> None:
    out = ["# Third-party licences", "",
           "The DunMarr launcher is built from the following components.", ""]
    for name, intro, texts in COMPONENTS:
        out += [f"## {name}", "", intro, ""]
        for t in texts:
            # Keep each licence's own layout; "#" at a line start would read as a heading.
            out += [re.sub(r"^#", " #", line) for line in t.splitlines()] + [""]
    (ROOT / "ui/licenses/third-party.md").write_text("\n".join(out), encoding="utf-8")


if __name__ == "__main__":
    main()
