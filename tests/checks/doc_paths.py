#!/usr/bin/env python3
"""Fails when a document names a path of the tree that is not there.

Reads README.md, docs/*.md and every room's README.md. A name in backticks is taken for a path of
the tree when it has a slash, no spaces and no placeholder (<...>, {...}, *, $), and either its first
folder is one of the tree's folders (looked for from the tree's top, the document's folder, src/,
server/, tests/ and bench/) or it ends in a source file's extension. Links [text](target) to files
are checked the same way from the document's folder. Build outputs (build/...), absolute paths,
addresses and the shipped files' own names (images/..., icons/...) are not the tree's and are left.

    doc_paths.py SOURCE_DIR [DOCUMENT ...]
"""
import pathlib
import re
import sys

SOURCE_EXTENSIONS = {".h", ".cpp", ".cmake", ".py", ".sh", ".md", ".json", ".js", ".html", ".txt",
                     ".conf", ".service", ".pin", ".svg", ".abc", ".supp", ".webmanifest"}
NOT_THE_TREE = {"build", "images", "icons", "html", "demos", "film", "fonts", "sounds", "music",
                "page", "data", "fresh", "test"}
TICKED = re.compile(r"`([^`\n]+)`")
LINKED = re.compile(r"\]\(([^)\s]+)\)")


def documents(top):
    yield top / "README.md"
    yield from sorted((top / "docs").glob("*.md"))
    for room in ("src", "server", "tests", "bench", "assets", "tools", "deploy", "scripts", "cmake"):
        yield from sorted((top / room).rglob("README.md"))


def candidate(name):
    name = name.strip().rstrip(".,:;")
    name = re.sub(r":\d+$", "", name)   # file:line
    if (not name or " " in name or "/" not in name or name.startswith(("/", "~", "-", ".."))
            or "://" in name or re.search(r"[<>{}*$=?&|\\…]", name)):
        return None
    if name.split("/")[0] in NOT_THE_TREE:
        return None
    return name


def bases(top, folder):
    """Where a document's names are looked for: the tree's top, its own folder and the code's roots."""
    return [top, folder, top / "src", top / "server", top / "tests", top / "bench"]


def resolves(top, folder, name):
    """The name itself, or a source file's stem (`server/WebRoot` for WebRoot.h and .cpp)."""
    forms = [name] + [name + ext for ext in (".h", ".cpp")]
    return any((base / form).exists() for base in bases(top, folder) for form in forms)


def looks_like_ours(top, folder, name):
    first = name.split("/")[0]
    if any((base / first).is_dir() for base in bases(top, folder)):
        return True
    return pathlib.PurePosixPath(name.rstrip("/")).suffix in SOURCE_EXTENSIONS


def main():
    top = pathlib.Path(sys.argv[1]).resolve()
    docs = [pathlib.Path(d).resolve() for d in sys.argv[2:]] or [d for d in documents(top) if d.exists()]
    missing = []
    for doc in docs:
        shown = doc.relative_to(top) if doc.is_relative_to(top) else doc
        folder = doc.parent
        for number, line in enumerate(doc.read_text(encoding="utf-8").splitlines(), 1):
            names = [(m, False) for m in TICKED.findall(line)] + [(m, True) for m in LINKED.findall(line)]
            for raw, linked in names:
                if linked:
                    raw = raw.split("#")[0]
                    if not raw or "://" in raw or raw.startswith("mailto:"):
                        continue
                    if not (folder / raw).exists():
                        missing.append(f"{shown}:{number}: links to {raw}, which is not there")
                    continue
                name = candidate(raw)
                if name and looks_like_ours(top, folder, name) and not resolves(top, folder, name):
                    missing.append(f"{shown}:{number}: names {name}, which is not there")
    for line in missing:
        print(line)
    if missing:
        print(f"{len(missing)} names in the documents point at nothing; fix the document or the tree")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
