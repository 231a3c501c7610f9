#!/usr/bin/env python3
"""Test files that cannot share a unity batch.

A test program compiles its files several at a time as one unit. Two files
that each define, at file scope, a static or anonymous-namespace helper of the
same name (a type, a constant, or a function of the same parameters) do not
fit one unit, nor does a helper named as something a test header declares in
a namespace that another file of the batch uses. The batches shift whenever a file is added, so every file left in
batches must clash with no other file of its program, not only with the files
of its present batch.

    check_unity_names.py TESTS_DIR            fails, naming the clashes, when a
                                              file in batches clashes
    check_unity_names.py TESTS_DIR --suggest  prints a list of files to compile
                                              on their own (for TOOLKIT_UNITY_OWN_UNIT)

The folders and the list of files compiled on their own are read from
TESTS_DIR/CMakeLists.txt. The reading is by pattern, not a parser: it finds
the usual forms of such helpers, not every one.
"""

import collections
import glob
import os
import re
import sys

TYPE = re.compile(r"(?:struct|class|enum(?:\s+class)?|union)\s+(\w+)\b(?!\s*;)")
USING = re.compile(r"using\s+(\w+)\s*=")
VARIABLE = re.compile(r"(?:static\s+)?(?:inline\s+)?(?:constexpr|const)\s+[\w:<>,\s*&]+?\s(\w+)(?:\[\w*\])?\s*(?:=|\{)")
FUNCTION = re.compile(r"(?:static\s+)?(?:inline\s+)?(?:constexpr\s+)?(?:const\s+)?[\w:<>,*&\s]+?[\s*&](\w+)\s*\(([^)]*)")
KEYWORDS = {"if", "for", "while", "return", "switch", "sizeof"}


def strip(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    text = re.sub(r'R"(\w*)\((?:.|\n)*?\)\1"', '""', text)
    text = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)
    text = re.sub(r"'(?:\\.|[^'\\\n])'", "' '", text)
    return re.sub(r"//[^\n]*", "", text)


def helpers(path):
    """(kind, name, parameters) of the file-scope helpers only this file sees."""
    found = set()
    depth = 0
    anonymous = []  # brace depths of the bodies of open anonymous namespaces
    with open(path, errors="replace") as source:
        lines = strip(source.read()).split("\n")
    for line in lines:
        text = line.strip()
        inside = bool(anonymous) and depth == anonymous[-1]
        if text and not text.startswith("#") and (depth == 0 or inside):
            if re.match(r"namespace\s*\{", text):
                anonymous.append(depth + 1)
            elif inside or text.startswith("static "):
                match = TYPE.match(text) or USING.match(text)
                if match:
                    found.add(("type", match.group(1), ""))
                elif VARIABLE.match(text):
                    found.add(("variable", VARIABLE.match(text).group(1), ""))
                else:
                    match = FUNCTION.match(text)
                    if match and match.group(1) not in KEYWORDS:
                        found.add(("function", match.group(1), " ".join(match.group(2).split())))
        for character in line:
            if character == "{":
                depth += 1
            elif character == "}":
                depth -= 1
                if anonymous and depth < anonymous[-1]:
                    anonymous.pop()
    return found


def shared_names(tests_dir):
    """Names the test headers declare in named namespaces: a file's "using
    namespace" brings them into every later file of its batch."""
    found = {}
    for path in glob.glob(os.path.join(tests_dir, "**", "*.h"), recursive=True):
        depth = 0
        named = []  # brace depths of the bodies of open named namespaces
        with open(path, errors="replace") as source:
            lines = strip(source.read()).split("\n")
        for line in lines:
            text = line.strip()
            if named and depth == named[-1] and text and not text.startswith("#"):
                match = TYPE.match(text) or USING.match(text) or VARIABLE.match(text) or FUNCTION.match(text)
                if match and match.group(1) not in KEYWORDS:
                    found.setdefault(match.group(1), os.path.relpath(path, tests_dir))
            if re.match(r"namespace\s+[\w:]+\s*\{", text):
                named.append(depth + 1)
            for character in line:
                if character == "{":
                    depth += 1
                elif character == "}":
                    depth -= 1
                    if named and depth < named[-1]:
                        named.pop()
    return found


def clashes(files, names, shared=None):
    """{file: [(name, other files)]} for the names two files of `files` both define."""
    by_name = collections.defaultdict(list)
    for path in files:
        for kind, name, parameters in names[path]:
            by_name[name].append((path, kind, parameters))
    result = collections.defaultdict(list)
    for name, places in by_name.items():
        if shared and name in shared:
            for path, _, _ in places:
                result[path].append((name, [shared[name]]))
            continue
        paths = {p for p, _, _ in places}
        if len(paths) < 2:
            continue
        kinds = {k for _, k, _ in places}
        signatures = collections.Counter(s for _, _, s in places)
        # Overloads of a function are fine; everything else is a redefinition.
        if kinds == {"function"} and max(signatures.values()) == 1:
            continue
        for path in paths:
            result[path].append((name, sorted(paths - {path})))
    return result


def programs(tests_dir):
    """The folders of the test programs and the files named to compile alone."""
    with open(os.path.join(tests_dir, "CMakeLists.txt")) as f:
        cmake = f.read()
    folders = {}
    for name, folder in re.findall(r"toolkit_tests\((\w+)\s+([\w/]+)", cmake):
        folders[name] = folder
    excluded = {}
    for name, pattern in re.findall(r'set\(TOOLKIT_TEST_EXCLUDE_(\w+)\s+"([^"]+)"\)', cmake):
        excluded[name] = pattern
    match = re.search(r"set\(TOOLKIT_UNITY_OWN_UNIT\s+([^)]*)\)", cmake)
    own = set(match.group(1).split()) if match else set()
    return folders, excluded, own


def main():
    tests_dir = os.path.abspath(sys.argv[1])
    suggest = "--suggest" in sys.argv[2:]
    folders, excluded, own = programs(tests_dir)
    shared = shared_names(tests_dir)
    problems = []
    suggested = set()
    for program, folder in sorted(folders.items()):
        files = sorted(glob.glob(os.path.join(tests_dir, folder, "**", "*.cpp"), recursive=True))
        if program in excluded:
            files = [f for f in files if not re.search(excluded[program], f)]
        relative = {f: os.path.relpath(f, tests_dir) for f in files}
        names = {f: helpers(f) for f in files}
        batched = [f for f in files if relative[f] not in own]
        if suggest:
            # Take out the file with the most clashes until none is left.
            batched = list(files)
            while True:
                found = clashes(batched, names, shared)
                if not found:
                    break
                worst = sorted(found, key=lambda f: (-len(found[f]), relative[f]))[0]
                suggested.add(relative[worst])
                batched.remove(worst)
            continue
        for path, items in sorted(clashes(batched, names, shared).items()):
            for name, others in items:
                problems.append("%s: %s %s is also defined in %s" % (
                    program, relative[path], name, ", ".join(relative.get(o, o) for o in others)))
    if suggest:
        print("\n".join(sorted(suggested)))
        return 0
    if problems:
        print("Files in unity batches define helpers of the same name; name one of each pair in "
              "TOOLKIT_UNITY_OWN_UNIT (tests/CMakeLists.txt), or give the helper another name:")
        print("\n".join(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
