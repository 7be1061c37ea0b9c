"""What every stand-in does: note how it was started, speak in demo mode,
and read its mode from the environment."""
import fcntl, json, os, sys, time

# Read before anything else is opened, or a closed descriptor would be reused.
STREAMS = {}
for _fd, _name in ((0, "stdin"), (1, "stdout"), (2, "stderr")):
    try:
        STREAMS[_name] = os.readlink("/proc/self/fd/%d" % _fd)
    except OSError:
        STREAMS[_name] = "closed"

# Descriptors beyond the standard three that the installer let through exec.
INHERITED = {}
for _name in os.listdir("/proc/self/fd"):
    _fd = int(_name)
    if _fd > 2:
        try:
            _target = os.readlink("/proc/self/fd/%d" % _fd)
        except OSError:
            continue  # the listing's own descriptor, already gone
        if not _target.startswith("/proc/"):
            INHERITED[_fd] = _target


def zombie_children(pid):
    """Children of `pid` that ended and were never reaped."""
    zombies = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[0] == "Z" and int(fields[1]) == pid:
            zombies += 1
    return zombies


def log_call(tool):
    log_dir = os.environ.get("STAND_IN_LOG_DIR")
    if not log_dir:
        return
    entry = dict(tool=tool, argv=sys.argv[1:], start=time.time(), **STREAMS,
                 inherited_fds=INHERITED, parent_zombies=zombie_children(os.getppid()))
    with open(os.path.join(log_dir, "calls.jsonl"), "a") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        f.write(json.dumps(entry) + "\n")


def say(line):
    if os.environ.get("STAND_IN_VERBOSE") == "1":
        try:
            print(line, file=sys.stderr, flush=True)
        except (OSError, AttributeError):
            pass


def mode(var, default, known):
    value = os.environ.get(var, default)
    if value not in known:
        # A typo in a test should fail loudly, not quietly pass as the default.
        print("stand-in: unknown %s=%s" % (var, value), file=sys.stderr)
        sys.exit(99)
    return value
