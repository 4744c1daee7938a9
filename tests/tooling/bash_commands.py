"""The words in a command's place in a bash text, found as bash reads it:
quotes, escapes and comments; here-documents, whose text is data or another
language's program, never read as commands; $( ), ` `, <( ) and >( ),
whose commands count; $(( )), (( )) and ${ }, which run none; arrays, whose
words are data unless the array is then run as a command; case patterns;
[[ ]]; function definitions, whose names are the script's own; and the
commands that run the command their arguments name (env, sudo, exec,
chroot DIR, find -exec, a function of the script's that runs "$@"...). The
program of bash -c or sh -c is read likewise; python3 -c's is a word.

    commands, runners = bash_commands.scan(TEXT, runners=())
    each_call = bash_commands.calls(TEXT, runners=())

commands: the literal words in a command's place (not the functions the
text defines); runners: the functions it defines that run their arguments
as a command ("$@" in a command's place), each with the words it shifts
away first, for a text that sources it to pass in; each_call: each command
named, with its words."""
import re

ASSIGNMENT = re.compile(r"[A-Za-z_]\w*(?:\[[^]]*\])?\+?=")
ARRAY_EXPANSION = re.compile(r'"?\$\{(\w+)\[[@*]\]\}"?')
ALL_ARGUMENTS = ('"$@"', "$@")
# Words after which the next word is a command again.
LEADING = {"if", "then", "else", "elif", "do", "while", "until", "!", "time"}
ENDING = {"fi", "done", "esac"}
# The commands that run the command their arguments name: the options that
# take a value, and how many words come before the command.
RUNNERS = {
    "exec": ({"-a"}, 0), "command": (set(), 0), "env": ({"-u", "--unset", "-C", "--chdir", "-S"}, 0),
    "sudo": ({"-u", "-g", "-C", "-D"}, 0), "nohup": (set(), 0), "setsid": (set(), 0), "nice": ({"-n"}, 0),
    "xargs": ({"-I", "-n", "-d", "-P", "-L", "-a", "-E", "-s"}, 0), "setpriv": (set(), 0),
    "unshare": ({"--propagation", "--setgroups", "--map-user", "--map-group"}, 0), "stdbuf": (set(), 0),
    "chroot": (set(), 1), "flock": ({"-w", "-E"}, 1), "timeout": ({"-s", "-k"}, 1), "faketime": (set(), 1),
    "taskset": (set(), 1),
}
SHELLS = {"bash", "sh"}
FIND_EXEC = {"-exec", "-execdir", "-ok", "-okdir"}
OPERATORS = ("<<<", "<<-", ";;&", "&>>", "<<", ">>", "<&", ">&", "<>", ">|", "&>", "||", "&&", "|&", ";;", ";&",
             "|", "&", ";", "(", ")", "<", ">")
REDIRECTIONS = {"<<<", "<<-", "<<", ">>", "<&", ">&", "<>", ">|", "&>", "&>>", "<", ">"}
SEPARATORS = {"||", "&&", "|", "|&", ";", "&", "\n"}


class Scanner:
    def __init__(self, text, runners=(), arrays=None):
        self.text, self.at = text, 0
        self.commands, self.functions = set(), set()
        self.runners = dict(runners)  # the functions that run their arguments: the words they shift away first
        self.runner_functions = {}  # a function that runs "$@": the words it shifts away before
        self.shifts = {}  # each function's shifts so far
        self.arrays = {} if arrays is None else arrays  # name: the word lists assigned to it
        self.expanding = set() if arrays is None else None  # the arrays whose commands are being read
        self.heredocs = []  # (delimiter, tabs stripped) whose text starts at the next line
        self.function = None  # the function whose body is being read
        self.array_words = None  # the words of the array the last word assigned
        self.calls = []  # [command, its words...] of each command named, its words' values (None: not literal)
        self.unended = []  # what the text ends inside of (a quote, a here-document...): where it starts

    def inner(self, text):
        """The commands of a text read on its own (bash -c, ` `)."""
        scanner = Scanner(text, self.runners, self.arrays)
        scanner.function, scanner.expanding, scanner.shifts = self.function, self.expanding, self.shifts
        ended = scanner.read_list()
        self.commands |= scanner.commands
        self.calls += scanner.calls
        self.unended += scanner.unended
        self.runner_functions.update(scanner.runner_functions)
        return ended

    def peek(self, n=1):
        return self.text[self.at:self.at + n]

    def skip_blanks(self):
        while True:
            if self.peek() in (" ", "\t"):
                self.at += 1
            elif self.peek(2) == "\\\n":
                self.at += 2
            elif self.peek() == "#":
                end = self.text.find("\n", self.at)
                self.at = len(self.text) if end == -1 else end
            else:
                return

    def skip_heredocs(self):
        for delimiter, strip in self.heredocs:
            while self.at < len(self.text):
                end = self.text.find("\n", self.at)
                end = len(self.text) if end == -1 else end
                line = self.text[self.at:end]
                self.at = end + 1
                if (line.lstrip("\t") if strip else line) == delimiter:
                    break
            else:
                self.unended.append(f"the here-document <<{delimiter}")
        self.heredocs = []

    def substitution(self):
        """A $( ), <( ) or >( ) whose text starts here: its commands."""
        start = self.at
        self.read_list(closing=")")
        if self.peek() != ")":
            self.unended.append(f"the substitution at {self.text[start - 2:start + 20]!r}")
        self.at += 1

    def skip_balanced(self, opening, closing):
        """Up to the closing that matches an opening just passed."""
        depth = 1
        while self.at < len(self.text) and depth:
            c = self.peek()
            if c == "\\":
                self.at += 2
            elif c in "'\"" and opening == "{":
                self.quoted()
            elif self.peek(2) == "$(" and opening == "{":
                self.at += 2
                self.substitution()
            else:
                depth += (c == opening) - (c == closing)
                self.at += 1

    def dollar(self):
        """A $ expansion, the text at its $."""
        if self.peek(3) == "$((":
            self.at += 3
            self.skip_balanced("(", ")")
            self.at += 1
        elif self.peek(2) == "$(":
            self.at += 2
            self.substitution()
        elif self.peek(2) == "${":
            self.at += 2
            self.skip_balanced("{", "}")
        elif self.peek(2) == "$'":
            self.at += 2
            while self.at < len(self.text) and self.peek() != "'":
                self.at += 2 if self.peek() == "\\" else 1
            self.at += 1
        else:
            self.at += 1

    def backticks(self):
        end = self.at + 1
        while end < len(self.text) and self.text[end] != "`":
            end += 2 if self.text[end] == "\\" else 1
        self.inner(self.text[self.at + 1:end].replace("\\`", "`"))
        self.at = end + 1

    def quoted(self):
        """The quoted span that starts here: its value, and whether it is
        all literal."""
        if self.peek() == "'":
            end = self.text.find("'", self.at + 1)
            if end == -1:
                self.unended.append(f"the quote at {self.text[self.at:self.at + 20]!r}")
                end = len(self.text)
            value, self.at = self.text[self.at + 1:end], end + 1
            return value, True
        self.at += 1
        value, literal = "", True
        while self.at < len(self.text) and self.peek() != '"':
            if self.peek() == "\\":
                value += self.text[self.at + 1:self.at + 2]
                self.at += 2
            elif self.peek() == "$":
                self.dollar()
                literal = False
            elif self.peek() == "`":
                self.backticks()
                literal = False
            else:
                value += self.peek()
                self.at += 1
        if self.at >= len(self.text):
            self.unended.append("a double quote")
        self.at += 1
        return value, literal

    def word(self):
        """The word that starts here: its text as written, and its value when
        it is all literal (quotes removed), else None."""
        start, value, literal = self.at, "", True
        self.array_words = None
        while self.at < len(self.text):
            c = self.peek()
            if c in " \t\n;&|<>()":
                if c == "(" and ASSIGNMENT.fullmatch(self.text[start:self.at]):
                    self.at += 1
                    self.array_words = self.array()
                    literal = False
                    continue
                if c in "<>" and self.peek(2) == c + "(":
                    self.at += 2
                    self.substitution()
                    literal = False
                    continue
                break
            if c == "\\":
                value += self.text[self.at + 1:self.at + 2]
                self.at += 2
            elif c in "'\"":
                quoted, plain = self.quoted()
                value, literal = value + quoted, literal and plain
            elif c == "$":
                self.dollar()
                literal = False
            elif c == "`":
                self.backticks()
                literal = False
            else:
                value += c
                self.at += 1
        return self.text[start:self.at], value if literal else None

    def array(self):
        """The words of an array's value, up to its closing parenthesis."""
        words = []
        while self.at < len(self.text):
            self.skip_blanks()
            if self.peek() == "\n":
                self.at += 1
            elif self.peek() == ")":
                self.at += 1
                break
            else:
                raw, value = self.word()
                if raw:
                    words.append((raw, value))
                else:
                    self.at += 1
        return words

    def token(self):
        """("op", text), ("io", text) for a descriptor before a redirection
        (2>&1, {lock}>file), ("word", raw, value), or None at the end."""
        self.skip_blanks()
        if self.at >= len(self.text):
            return None
        if self.peek() == "\n":
            self.at += 1
            self.skip_heredocs()
            return ("op", "\n")
        for op in OPERATORS if self.peek(2) not in ("<(", ">(") else ():
            if self.text.startswith(op, self.at):
                self.at += len(op)
                return ("op", op)
        raw, value = self.word()
        if self.peek() in ("<", ">") and re.fullmatch(r"\d+|\{\w+\}", raw):
            return ("io", raw)
        return ("word", raw, value, self.array_words)

    def read_list(self, closing=None, closing_word=None):
        """Commands up to an unmatched `closing` parenthesis or `closing_word`
        (left untaken), or to the end; at the end, whether a command's place
        is next, and the command running the next word (if any)."""
        at_command, depth, braces = True, 0, 0
        runner = None  # (options with a value, words left before the command) of the command running
        shell = None  # after bash or sh: None, "options" or "code" (the word after -c)
        find = False  # within find's words, where -exec names a command
        state = None  # None, "for", "case" (its word), "case-in" (its commands), "pattern", "[["
        call = None  # the words of the command being read
        while True:
            before = self.at
            token = self.token()
            if token is None:
                return at_command, runner
            if token[0] == "op":
                op = token[1]
                if op == ")" and closing == ")" and depth == 0 and state != "pattern":
                    self.at = before
                    return
                if state == "[[":
                    continue
                if state == "for" and op == "(" and self.peek() == "(":
                    self.at += 1
                    self.skip_balanced("(", ")")
                    self.at += 1
                    continue
                if state == "pattern":
                    if op == ")":
                        state, at_command = "case-in", True
                    continue
                if op in REDIRECTIONS:
                    target = self.token()
                    if op in ("<<", "<<-") and target and target[0] == "word":
                        self.heredocs.append((target[2] if target[2] is not None else target[1], op == "<<-"))
                    continue
                if op == "(":
                    if (at_command or state == "for") and self.peek() == "(":  # (( arithmetic ))
                        self.at += 1
                        self.skip_balanced("(", ")")
                        self.at += 1
                        at_command = False
                    else:
                        depth, at_command = depth + 1, True
                    continue
                if op == ")":
                    depth, at_command = depth - 1, False
                    continue
                if op in (";;", ";&", ";;&"):
                    state = "pattern" if state == "case-in" else state
                    continue
                if op in SEPARATORS:
                    at_command, runner, shell, find, call = True, None, None, False, None
                    if state == "for":
                        state = None
                continue
            if token[0] == "io":
                continue
            _, raw, value, array_words = token
            if state == "[[":
                state = None if raw == "]]" else state
                at_command = at_command and state == "[["
                continue
            if state == "pattern":
                if raw == "esac":
                    state, at_command = None, False
                continue
            if state == "case":
                state = "pattern" if raw == "in" else state
                continue
            if state == "for":
                continue
            if not at_command:
                if call is not None:
                    call.append(value)
                if shell == "options":
                    if raw == "-c":
                        shell = "code"
                    elif raw == "-o":
                        self.token()
                    elif not raw.startswith("-"):
                        shell = None  # (a script's name: run, not read here)
                    continue
                if shell == "code":
                    if value is not None:
                        self.inner(value)
                    shell = None
                    continue
                if find:
                    if raw in FIND_EXEC:
                        at_command, find = True, False
                    continue
                if runner is None:
                    continue
                options, before_command = runner
                if raw.startswith("-") and raw != "--":
                    if raw in options:
                        self.token()
                    continue
                if raw == "--" or ASSIGNMENT.match(raw):
                    continue
                if before_command:
                    runner = (options, before_command - 1)
                    continue
                runner, at_command = None, True  # (this word is the command it runs)
            # a word in a command's place
            runner = None
            if ASSIGNMENT.match(raw):
                name = raw.split("=", 1)[0].rstrip("+").split("[")[0]
                if array_words is not None:
                    self.arrays.setdefault(name, []).append(array_words)
                continue
            if raw in ("for", "select"):
                state, at_command = "for", False
                continue
            if raw == "case":
                state, at_command = "case", False
                continue
            if raw == "[[":
                state = "[["
                continue
            if raw == "{":
                braces += 1
                continue
            if raw == "}":
                if braces == 0 and closing_word == "}":
                    return
                braces, at_command = braces - 1, False
                continue
            if raw in LEADING:
                continue
            if raw in ENDING:
                at_command = False
                state = None if raw == "esac" else state
                continue
            if raw == "function":
                name = self.token()
                if name and name[0] == "word":
                    self.define(name[1])
                continue
            if self.definition_follows():
                self.define(raw)
                continue
            at_command = False
            if raw in ALL_ARGUMENTS:
                if self.function:
                    self.runner_functions.setdefault(self.function, self.shifts.get(self.function, 0))
                continue
            expansion = ARRAY_EXPANSION.fullmatch(raw)
            if expansion and expansion[1] in self.arrays and expansion[1] not in self.expanding:
                # an array run as a command: the commands of each value it was
                # given; a value that may name none leaves the next word one
                # (or its command's options, when it ends in a command that runs one)
                self.expanding.add(expansion[1])
                for words in self.arrays[expansion[1]]:
                    ended_at_command, ended_in = self.inner(" ".join(w for w, _ in words) + " ")
                    at_command = at_command or ended_at_command
                    runner = runner or ended_in
                self.expanding.discard(expansion[1])
                continue
            if value is None or not re.fullmatch(r"[A-Za-z][A-Za-z0-9._+-]*|/[\w./+-]+", value):
                continue  # ("$py" and the like: a program named by a setting; a path of the tree's)
            self.commands.add(value)
            call = [value]
            self.calls.append(call)
            name = value.rsplit("/", 1)[-1]
            if value == "shift" and self.function:
                self.shifts[self.function] = self.shifts.get(self.function, 0) + 1
            if name in RUNNERS:
                runner = RUNNERS[name]
            elif value in self.runners:
                runner = (set(), self.runners[value])
            elif name in SHELLS:
                shell = "options"
            elif name == "find":
                find = True

    def definition_follows(self):
        """Whether a word just read is a function's name: ( ) follows it."""
        saved = self.at
        self.skip_blanks()
        if self.peek() == "(":
            self.at += 1
            self.skip_blanks()
            if self.peek() == ")":
                self.at += 1
                return True
        self.at = saved
        return False

    def define(self, name):
        """A function definition, its name just read: its body."""
        self.functions.add(name)
        self.skip_blanks()
        while self.peek() == "\n":
            self.at += 1
            self.skip_blanks()
        if self.peek() != "{":
            return
        self.at += 1
        outer, self.function = self.function, name
        self.read_list(closing_word="}")
        self.function = outer
        if name in self.runner_functions:
            self.runners[name] = self.runner_functions[name]


def unended(text):
    """What the text ends inside of (an unclosed quote, here-document or
    substitution), which would hide the rest of it: none in a text bash runs."""
    scanner = Scanner(text)
    scanner.read_list()
    return scanner.unended


def calls(text, runners=()):
    """Each command named in the text, with the values of its words (None
    for a word that is not literal): [command, word...]."""
    scanner = Scanner(text, runners)
    scanner.read_list()
    return scanner.calls


def scan(text, runners=()):
    scanner = Scanner(text, runners)
    scanner.read_list()
    return scanner.commands - scanner.functions, scanner.runner_functions
