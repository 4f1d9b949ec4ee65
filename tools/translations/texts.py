#!/usr/bin/env python3
"""The texts the program passes to UTL_translate_string, and the check of the language tables.

    texts.py list  --root DIR --dirs core/files app/Installer-f ...    one text a line (escaped)
    texts.py check --root DIR --dirs ... --tables DIR                  exit 1 on a missing line

The sources are read as tokens. A text reaches the translation either as a literal argument
(adjacent literals joined, both sides of a "?:"), or through a name: a parameter of the
calling function (its callers are then read the same way), a range-for variable, or a
constant or table of the same file (a table's field by its struct). A call whose texts cannot
be told this way fails the check, so a new kind of call is noticed rather than skipped.
"""
import argparse
import os
import re
import sys

# Functions that translate their arguments: name -> {argument index: kind}. Kinds: "text" (a
# STRING line), "plural" (the plural form: a STRING line, and a GENITIVE line in the tables of
# languages with genitive plurals), "table" (1 asks for the GENITIVE line), "context".
BASE_TRANSLATORS = {
    "UTL_translate_string": {0: "text", 1: "table", 2: "context"},
    "UTL_translate_plural": {1: "text", 2: "plural", 3: "context"},
}

# Texts that reach the translation through members of a class rather than through names of
# the calling file: (file, name at the call) -> (table, field, transform). The command list keeps each
# command's description; descriptions with "#<n>" are looked up with "#%1:index%" in its place.
MEMBER_SOURCES = {
    ("core/ui/cmnd.cpp", "desc"): ("k_builtin", "description", None),
    ("core/ui/cmnd.cpp", "templ"): ("k_builtin", "description", "numbered"),
}
# Functions whose arguments become command descriptions, as above.
MEMBER_TRANSLATORS = {
    "add_cmd": {1: "text"},
    "set_cmd_description": {1: "text"},
}

# Languages whose tables hold genitive plurals (plural rule 2).
GENITIVE_TABLES = {"Russian", "Ukrainian"}
TABLES = ["Chinese", "French", "German", "Italian", "Japanese", "Korean", "Portuguese", "Russian",
          "Spanish", "Ukrainian"]

KEYWORDS_BEFORE_CALL = {"return", "case", "else", "throw", "new", "co_return", "delete", "sizeof", "do"}

TOKEN_RE = re.compile(r"""
    (?P<ws>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<pp>^[ \t]*\#(?:\\\n|[^\n])*)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^(\s]*)\((?P<rawbody>.*?)\)(?P=delim)")
  | (?P<str>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
  | (?P<chr>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])*')
  | (?P<num>\.?\d(?:[\w.']|[eEpP][+-])*)
  | (?P<id>[A-Za-z_]\w*)
  | (?P<op>::|->|<<=|>>=|<<|>>|&&|\|\||[-+*/%&|^!=<>]=|\+\+|--|\.\.\.|[^\s])
""", re.S | re.M | re.X)


class Tok:
    __slots__ = ("kind", "text", "value", "line")

    def __init__(self, kind, text, value, line):
        self.kind, self.text, self.value, self.line = kind, text, value, line

    def __repr__(self):
        return f"{self.kind}:{self.text}"


ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", "'": "'", '"': '"', "?": "?", "a": "\a",
           "b": "\b", "f": "\f", "v": "\v"}


def decode_literal(text):
    body = text[text.index('"') + 1:-1]
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        e = body[i + 1]
        if e in "uU":
            n = 4 if e == "u" else 8
            out.append(chr(int(body[i + 2:i + 2 + n], 16)))
            i += 2 + n
        elif e == "x":
            m = re.match(r"[0-9a-fA-F]+", body[i + 2:])
            out.append(chr(int(m.group(0), 16)))
            i += 2 + len(m.group(0))
        elif e in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(chr(int(m.group(0), 8)))
            i += 1 + len(m.group(0))
        else:
            out.append(ESCAPES.get(e, e))
            i += 2
    # Byte escapes in a narrow literal are UTF-8 bytes.
    s = "".join(out)
    if any(0x80 <= ord(ch) <= 0xFF for ch in s) and all(ord(ch) <= 0xFF for ch in s):
        try:
            s = s.encode("latin-1").decode("utf-8")
        except UnicodeDecodeError:
            pass
    return s


def tokenize(source):
    toks = []
    line = 1
    for m in TOKEN_RE.finditer(source):
        kind = m.lastgroup
        text = m.group(0)
        if kind == "delim" or kind == "rawbody":
            kind = "raw"
        if kind == "raw":
            toks.append(Tok("str", text, m.group("rawbody"), line))
        elif kind == "str":
            toks.append(Tok("str", text, decode_literal(text), line))
        elif kind not in ("ws", "comment", "pp"):
            toks.append(Tok(kind, text, None, line))
        line += text.count("\n")
    return toks


class Unresolved(Exception):
    pass


class SourceFile:
    def __init__(self, rel, source):
        self.rel = rel
        self.toks = tokenize(source)
        self.match = {}
        stack = []
        for i, t in enumerate(self.toks):
            if t.kind == "op" and t.text in "([{":
                stack.append(i)
            elif t.kind == "op" and t.text in ")]}" and stack:
                j = stack.pop()
                self.match[j] = i
                self.match[i] = j
        # Enclosing braces of every token, innermost last, as (open, close) pairs.
        self.braces = sorted((i, j) for i, j in self.match.items() if i < j and self.toks[i].text == "{")

    def enclosing_braces(self, pos):
        return [(a, b) for a, b in self.braces if a < pos < b]

    def top_level(self, a, b):
        """Positions of the tokens in [a, b) outside any bracket pair that opens in the range."""
        i = a
        while i < b:
            yield i
            t = self.toks[i]
            i = self.match[i] + 1 if t.kind == "op" and t.text in "([{" else i + 1

    def split_args(self, open_paren):
        """Token ranges of the top-level, comma-separated arguments of a call."""
        close = self.match[open_paren]
        args = []
        start = open_paren + 1
        for i in self.top_level(open_paren + 1, close):
            if self.toks[i].text == ",":
                args.append((start, i))
                start = i + 1
        if start < close or args:
            args.append((start, close))
        return args

    def function_of_block(self, open_brace):
        """(name, [parameter names]) when the block is a function body, else None."""
        i = open_brace - 1
        # Skip qualifiers after the parameter list, and a constructor's initialiser list.
        while i >= 0:
            t = self.toks[i]
            if t.kind == "id" and t.text in ("const", "override", "noexcept", "final", "mutable"):
                i -= 1
                continue
            if t.kind == "op" and t.text in (")", "}") and self.toks[self.match[i] - 1].kind == "id" and \
                    self._in_init_list(self.match[i] - 1):
                i = self._init_list_start(self.match[i] - 1)
                continue
            break
        if i < 0 or self.toks[i].text != ")":
            return None
        open_paren = self.match[i]
        name_tok = self.toks[open_paren - 1]
        if name_tok.kind != "id" or name_tok.text in ("if", "for", "while", "switch", "catch"):
            if self.toks[open_paren - 1].text == "]":
                return ("<lambda>", self._param_names(open_paren))
            return None
        return (name_tok.text, self._param_names(open_paren))

    def _in_init_list(self, i):
        # Walks back over "a(x), b{y}" to a ':' that follows a ')'.
        while i >= 0:
            t = self.toks[i]
            if t.kind == "op" and t.text == ":" and i > 0 and self.toks[i - 1].text == ")":
                return True
            if t.kind == "op" and t.text in (")", "}"):
                i = self.match[i] - 1
                continue
            if t.kind == "id" or (t.kind == "op" and t.text in (",", "::")):
                i -= 1
                continue
            return False
        return False

    def _init_list_start(self, i):
        while True:
            t = self.toks[i]
            if t.kind == "op" and t.text == ":" and self.toks[i - 1].text == ")":
                return i - 1
            if t.kind == "op" and t.text in (")", "}"):
                i = self.match[i] - 1
                continue
            i -= 1

    def _param_names(self, open_paren):
        names = []
        for a, b in self.split_args(open_paren):
            end = b
            for k in range(a, b):
                if self.toks[k].text == "=":
                    end = k
                    break
            ids = [k for k in range(a, end) if self.toks[k].kind == "id"]
            names.append(self.toks[ids[-1]].text if ids else None)
        return names


class Collector:
    def __init__(self, root, dirs):
        self.root = root
        self.files = []
        for d in dirs:
            base = os.path.join(root, d)
            for name in sorted(os.listdir(base)):
                if name.endswith((".cpp", ".h", ".hpp", ".inl")):
                    path = os.path.join(base, name)
                    with open(path, encoding="utf-8") as f:
                        self.files.append(SourceFile(os.path.join(d, name), f.read()))
        self.translators = {k: dict(v) for k, v in BASE_TRANSLATORS.items()}
        self.translators.update({k: dict(v) for k, v in MEMBER_TRANSLATORS.items()})
        # (text, context, genitive wanted) -> set of "file:line"
        self.texts = {}
        self.errors = []

    # -- expressions ---------------------------------------------------------------------------

    def literal_groups(self, f, a, b):
        """Texts of the adjacent-literal runs in [a, b), or None when a run is glued to other
        pieces by '+'."""
        out = []
        i = a
        while i < b:
            if f.toks[i].kind == "str":
                j = i
                parts = []
                while j < b and f.toks[j].kind == "str":
                    parts.append(f.toks[j].value)
                    j += 1
                glued = (i > a and f.toks[i - 1].text == "+") or (j < b and f.toks[j].text == "+")
                if glued:
                    return None
                out.append("".join(parts))
                i = j
            else:
                i += 1
        return out

    def branches(self, f, a, b):
        """The value ranges of a top-level conditional expression, or the range itself."""
        question = next((i for i in f.top_level(a, b) if f.toks[i].text == "?"), None)
        if question is None:
            return [(a, b)]
        # The ':' that belongs to this '?'.
        nest = 0
        for i in f.top_level(question + 1, b):
            if f.toks[i].text == "?":
                nest += 1
            elif f.toks[i].text == ":":
                if nest == 0:
                    return self.branches(f, question + 1, i) + self.branches(f, i + 1, b)
                nest -= 1
        raise Unresolved("a conditional without its ':'")

    def texts_of(self, f, a, b, call_pos, kind="text"):
        """All texts an argument expression may hold; registers wrappers on the way."""
        out = []
        for x, y in self.branches(f, a, b):
            lits = self.literal_groups(f, x, y)
            if lits is None:
                raise Unresolved("a text built from pieces")
            if lits:
                out.extend(lits)
                continue
            toks = [t for t in f.toks[x:y]]
            if len(toks) >= 3 and toks[0].text == "std" and toks[2].text == "string" and \
                    all(t.text in ("std", "::", "string", "(", ")", "{", "}") for t in toks):
                out.append("")
                continue
            out.extend(self.texts_of_name(f, x, y, call_pos, kind))
        return out

    def texts_of_name(self, f, x, y, call_pos, kind):
        toks = f.toks[x:y]
        k = 0
        while k < len(toks) and toks[k].text in ("*", "&", "(", "std", "::", "string", "string_view"):
            k += 1
        if k >= len(toks) or toks[k].kind != "id":
            raise Unresolved("an expression of no known texts")
        name = toks[k].text
        field = None
        rest = toks[k + 1:]
        if rest and rest[0].text == "[":
            close = f.match[x + k + 1] - x
            rest = toks[close + 1:]
        if len(rest) >= 2 and rest[0].text in (".", "->") and rest[1].kind == "id" and \
                rest[1].text not in ("c_str", "data"):
            field = rest[1].text
            rest = rest[2:]
        if [r.text for r in rest] in (['.', 'c_str', '(', ')'], ['.', 'data', '(', ')']):
            rest = []
        if rest:
            raise Unresolved(f"an expression of no known texts ('{name}' ...)")

        rule = MEMBER_SOURCES.get((f.rel, name))
        if rule:
            return self.member_texts(f, rule)

        blocks = f.enclosing_braces(call_pos)
        # A parameter of the enclosing function: its callers pass the texts.
        for a, _ in reversed(blocks):
            fn = f.function_of_block(a)
            if fn is None:
                continue
            fname, params = fn
            if name in params:
                if fname in BASE_TRANSLATORS:
                    return []  # the translation's own code
                if fname == "<lambda>":
                    raise Unresolved(f"'{name}' is a parameter of a lambda")
                idx = params.index(name)
                kinds = self.translators.setdefault(fname, {})
                if kinds.get(idx) != kind:
                    if idx in kinds and kinds[idx] != "text":
                        raise Unresolved(f"'{name}' is passed on as both {kinds[idx]} and {kind}")
                    kinds[idx] = kind
                    self.changed = True
                return []
            break
        # A range-for variable.
        body = next((a for a, _ in reversed(blocks) if f.function_of_block(a)), 0)
        hdr = self.range_for(f, body, call_pos, name)
        if hdr:
            init = self.find_initializer(f, f.toks[hdr[0]].text, call_pos) \
                if hdr[1] - hdr[0] == 1 and f.toks[hdr[0]].kind == "id" else None
            if init:
                return self.texts_of_initializer(f, init[0], init[1], field, init[2])
            return self.texts_of_initializer(f, hdr[0], hdr[1], field)
        # A local or file-level name with an initialiser.
        init = self.find_initializer(f, name, call_pos)
        if init is None:
            raise Unresolved(f"'{name}' holds no texts this script can find")
        return self.texts_of_initializer(f, init[0], init[1], field, init[2])

    def range_for(self, f, start, call_pos, name):
        """The range expression of the last 'for (... name : range)' before the call."""
        found = None
        for i in range(start, call_pos):
            if f.toks[i].text != "for" or f.toks[i + 1].text != "(":
                continue
            close = f.match[i + 1]
            if close > call_pos:
                continue
            for k in range(i + 2, close):
                if f.toks[k].text == ":" and f.toks[k - 1].text == name:
                    found = (k + 1, close)
        return found

    def find_initializer(self, f, name, before):
        """(start, end, element type) of the initialiser of a declaration of name, the nearest
        one before 'before' in scope, else any at file level."""
        best = None
        for i, t in enumerate(f.toks):
            if t.kind != "id" or t.text != name or i == 0:
                continue
            prev = f.toks[i - 1]
            if prev.text == "}":
                opening = f.match[i - 1]
                if not (f.toks[opening - 1].text in ("struct", "class") or
                        f.toks[opening - 2].text in ("struct", "class")):
                    continue
            elif not (prev.kind == "id" or prev.text in ("*", "&", ">")) or prev.text in KEYWORDS_BEFORE_CALL:
                continue
            j = i + 1
            if j < len(f.toks) and f.toks[j].text == "[":
                j = f.match[j] + 1
            if j >= len(f.toks) or f.toks[j].text not in ("=", "{"):
                continue
            start = j + 1 if f.toks[j].text == "=" else j
            end = start
            while end < len(f.toks) and f.toks[end].text not in (";", ","):
                if f.toks[end].text in "([{":
                    end = f.match[end]
                end += 1
            etype = self.element_type(f, i)
            if i < before or best is None:
                best = (start, end, etype)
        return best

    def element_type(self, f, name_pos):
        """The struct of a declared table: its name, or the position of an inline struct's body."""
        i = name_pos - 1
        while i >= 0 and f.toks[i].text in ("*", "&", "const", "constexpr", "static"):
            i -= 1
        if f.toks[i].text == "}":
            return f.match[i]
        if f.toks[i].kind == "id":
            return f.toks[i].text
        return None

    def struct_fields(self, f, etype):
        if etype is None:
            return None
        if isinstance(etype, int):
            body = etype
        else:
            body = None
            for i, t in enumerate(f.toks[:-2]):
                if t.text in ("struct", "class") and f.toks[i + 1].text == etype and f.toks[i + 2].text == "{":
                    body = i + 2
            if body is None:
                return None
        fields = []
        i = body + 1
        end = f.match[body]
        decl = []
        while i < end:
            t = f.toks[i]
            if t.text == ";":
                ids = [d for d in decl if d.kind == "id"]
                if ids and "(" not in [d.text for d in decl]:
                    fields.append(ids[-1].text)
                decl = []
            elif t.text in "([{":
                decl.append(t)
                i = f.match[i]
            else:
                decl.append(t)
            i += 1
        return fields

    def texts_of_initializer(self, f, a, b, field, etype=None):
        out = []
        fields = self.struct_fields(f, etype) if field else None
        if field and fields and field in fields:
            idx = fields.index(field)
            # The initialiser is "{ {..}, {..} }": each row's field by position.
            outer = a
            if f.toks[outer].text == "{":
                for ra, rb in f.split_args(outer):
                    if ra == rb:
                        continue
                    if f.toks[ra].text != "{":
                        return self.all_texts(f, a, b)
                    parts = f.split_args(ra)
                    if idx < len(parts):
                        out.extend(self.all_texts(f, *parts[idx]))
                return out
        return self.all_texts(f, a, b)

    def all_texts(self, f, a, b):
        """Every literal in a range, and the texts of the file's constants named there."""
        out = []
        lits = self.literal_groups(f, a, b)
        out.extend(lits or [])
        for k in range(a, b):
            t = f.toks[k]
            if t.kind == "id" and not (k + 1 < b and f.toks[k + 1].text == "("):
                init = self.find_initializer(f, t.text, len(f.toks))
                if init and init[0] != a:
                    out.extend(self.literal_groups(f, init[0], init[1]) or [])
        return out

    def member_texts(self, f, rule):
        table, field, transform = rule
        init = self.find_initializer(f, table, len(f.toks))
        texts = self.texts_of_initializer(f, init[0], init[1], field, init[2])
        texts += [t for t, _ in self.member_calls]
        if transform == "numbered":
            texts = [re.sub(r"#\d+", "#%1:index%", t, count=1) for t in texts if re.search(r"#\d+", t)]
        return texts

    # -- calls ---------------------------------------------------------------------------------

    def is_definition(self, f, i):
        """True when the name at i is declared or defined there rather than called."""
        k = i - 1
        while k >= 1 and f.toks[k].text == "::" and f.toks[k - 1].kind == "id":
            k -= 2
        if k < 0:
            return True
        prev = f.toks[k]
        if prev.kind == "id":
            return prev.text not in KEYWORDS_BEFORE_CALL
        return prev.text in ("*", "&", ">", "~")

    def add(self, text, context, genitive, where):
        self.texts.setdefault((text, context, genitive), set()).add(where)

    def scan(self):
        self.member_calls = []
        self.changed = True
        while self.changed:
            self.changed = False
            self.texts = {}
            self.errors = []
            for f in self.files:
                for i, t in enumerate(f.toks[:-1]):
                    if t.kind != "id" or t.text not in self.translators or f.toks[i + 1].text != "(":
                        continue
                    if self.is_definition(f, i):
                        continue
                    if f.toks[i - 1].text in (".", "->") and t.text not in MEMBER_TRANSLATORS:
                        continue
                    self.scan_call(f, i)

    def scan_call(self, f, i):
        name = f.toks[i].text
        kinds = self.translators[name]
        args = f.split_args(i + 1)
        where = f"{f.rel}:{f.toks[i].line}"
        try:
            context = [""]
            genitive = False
            for idx, kind in kinds.items():
                if idx >= len(args):
                    continue
                a, b = args[idx]
                if kind == "context":
                    context = self.texts_of(f, a, b, i, "context")
                elif kind == "table":
                    genitive = [t.text for t in f.toks[a:b]] == ["1"]
            for idx, kind in sorted(kinds.items()):
                if kind not in ("text", "plural") or idx >= len(args):
                    continue
                a, b = args[idx]
                for text in self.texts_of(f, a, b, i, kind):
                    if name in MEMBER_TRANSLATORS:
                        self.member_calls.append((text, where))
                        continue
                    for c in context:
                        self.add(text, c, genitive, where)
                        if kind == "plural":
                            self.add(text, c, True, where)
        except Unresolved as e:
            self.errors.append(f"{where}: {name}: cannot tell which texts it translates: {e}")


# -- tables ------------------------------------------------------------------------------------

PLACEHOLDER_RE = re.compile(r"%(\d+):[^%]*%")


def placeholders(s):
    return sorted(m.group(0) for m in PLACEHOLDER_RE.finditer(s) if int(m.group(1)) > 0)


def unescape(s):
    return s.replace("\\r", "\r").replace("\\n", "\n")


def escape(s):
    return s.replace("\r", "\\r").replace("\n", "\\n")


def read_table(path):
    """{(english, context, genitive): (translation, line number)} and the file's problems."""
    entries = {}
    problems = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for n, line in enumerate(lines, 1):
        s = line.lstrip(" \t")
        if s.startswith("STRING "):
            genitive, entry = False, s[len("STRING "):]
        elif s.startswith("GENITIVE "):
            genitive, entry = True, s[len("GENITIVE "):]
        else:
            continue
        entry = entry.rstrip("\r")
        if "====" not in entry:
            problems.append(f"line {n}: no '====' in '{entry}'")
            continue
        english, translation = entry.split("====", 1)
        context = ""
        m = english.find("%%for_context::")
        if m >= 0:
            rest = english[m + len("%%for_context::"):]
            close = rest.find("%%")
            context = rest if close < 0 else rest[:close]
            english = english[:m]
        key = (unescape(english), context, genitive)
        if key in entries:
            problems.append(f"line {n}: a second line for \"{english}\"")
            continue
        entries[key] = (unescape(translation), n)
    return entries, problems


def check(collector, tables_dir, names):
    failures = []
    for table in names:
        path = os.path.join(tables_dir, table + ".txt")
        entries, problems = read_table(path)
        failures += [f"{table}.txt: {p}" for p in problems]
        for (text, context, genitive), where in sorted(collector.texts.items()):
            if genitive and table not in GENITIVE_TABLES:
                continue
            kind = "GENITIVE" if genitive else "STRING"
            shown = escape(text) + (f"%%for_context::{context}%%" if context else "")
            found = entries.get((text, context, genitive))
            if found is None:
                failures.append(f"{table}.txt: no {kind} line for \"{shown}\" ({sorted(where)[0]})")
                continue
            translation, line = found
            if not translation:
                failures.append(f"{table}.txt:{line}: an empty translation of \"{shown}\"")
            if placeholders(text) != placeholders(translation):
                failures.append(f"{table}.txt:{line}: placeholders {placeholders(translation)} differ from the "
                                f"English {placeholders(text)} in \"{shown}\"")
            lead = len(text) - len(text.lstrip(" "))
            trail = len(text) - len(text.rstrip(" "))
            if lead != len(translation) - len(translation.lstrip(" ")) or \
                    trail != len(translation) - len(translation.rstrip(" ")):
                failures.append(f"{table}.txt:{line}: leading or trailing spaces differ from \"{shown}\"")
    return failures


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("command", choices=["list", "check"])
    p.add_argument("--root", required=True)
    p.add_argument("--dirs", nargs="+", required=True)
    p.add_argument("--tables")
    p.add_argument("--only", nargs="*", default=TABLES, help="table names to check")
    args = p.parse_args()
    c = Collector(args.root, args.dirs)
    c.scan()
    for e in c.errors:
        print(e)
    if args.command == "list":
        for (text, context, genitive), where in sorted(c.texts.items()):
            print(("GENITIVE " if genitive else "STRING ") + escape(text) +
                  (f"%%for_context::{context}%%" if context else "") + "\t" + sorted(where)[0])
        return 1 if c.errors else 0
    failures = check(c, args.tables, args.only)
    for line in failures:
        print(line)
    texts = sum(1 for k in c.texts if not k[2])
    print(f"translation tables: {texts} texts in the code, {len(args.only)} tables, "
          f"{len(failures) + len(c.errors)} problems")
    return 1 if failures or c.errors else 0


if __name__ == "__main__":
    sys.exit(main())
