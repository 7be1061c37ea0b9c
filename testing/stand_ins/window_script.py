"""How the osascript stand-in reads the progress window's script: the poll
commands it runs and the waits it keeps, each found where the script writes
it. A script this reading does not fit is refused with the piece it could not
find, never half played.

    python3 window_script.py SCRIPT_FILE

prints what it read as JSON, or the piece it missed on standard error with
exit status 1; the tests hold that reading to the poll the script is built
from."""
import json, re, sys


class UnknownScript(Exception):
    """The script is not the one this reading knows; the text names the
    piece it looked for and did not find."""


def literals(text):
    """AppleScript string literals in text, unescaped, in order."""
    found, i = [], text.find('"')
    while i != -1:
        out, i = [], i + 1
        while i < len(text) and text[i] != '"':
            if text[i] == "\\" and i + 1 < len(text):
                i += 1
                out.append({"n": "\n", "t": "\t"}.get(text[i], text[i]))
            else:
                out.append(text[i])
            i += 1
        found.append("".join(out))
        i = text.find('"', i + 1)
    return found


def literal_after(script, opening, piece):
    """The value of the string literal that follows `opening`."""
    at = script.find(opening)
    if at == -1 or not script[at + len(opening):].startswith('"'):
        raise UnknownScript("no %s: nothing reads `%s\"...\"`" % (piece, opening))
    return literals(script[at + len(opening):])[0]


# The statement that gives the poll the window's own process id, which the
# progress command asks for its parent.
WINDOW_PROCESS = ("set windowProcess to (current application's NSProcessInfo's processInfo()'s "
                  "processIdentifier()) as text\n")
PROGRESS_POLL = 'set progressLine to do shell script ("w=" & windowProcess & '
DETAIL_POLL = "set detailText to do shell script "
GONE_TEST = "if progressLine is "
WAIT = re.compile(r"my waitDispatchingEvents\(([0-9.]+)\)")


def read_window_script(script):
    """The poll of a window script: its commands, its word for an ended
    installer and its three waits (after DONE, after a failure, between
    polls) as the script writes them. Raises UnknownScript."""
    if WINDOW_PROCESS not in script:
        raise UnknownScript("no window process id: nothing reads `%s`" % WINDOW_PROCESS.strip())
    read_progress = literal_after(script, PROGRESS_POLL, "progress poll")
    read_detail = literal_after(script, DETAIL_POLL, "detail poll")
    gone = literal_after(script, GONE_TEST, "test for an ended installer")
    waits = WAIT.findall(script)
    if len(waits) != 3:
        raise UnknownScript("not three waits (after DONE, after a failure, between polls): %d reads `%s`"
                            % (len(waits), WAIT.pattern))
    after_done, after_failure, between_polls = waits
    return dict(read_progress=read_progress, read_detail=read_detail, installer_gone=gone,
                after_done=after_done, after_failure=after_failure, between_polls=between_polls)


def main(path):
    with open(path, encoding="utf-8") as f:
        script = f.read()
    try:
        print(json.dumps(read_window_script(script)))
    except UnknownScript as e:
        print("the osascript stand-in cannot play this window script: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
