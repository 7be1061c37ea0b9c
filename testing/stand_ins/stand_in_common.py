"""What every stand-in does: note how it was started, speak in demo mode,
and read its mode from the environment."""
import fcntl, hashlib, json, os, stat, subprocess, sys, time

# The installer's own descriptors are few and low; a bound keeps each call
# quick where the descriptor limit runs into the millions. A number past the
# limit simply reads as not open.
HIGHEST_FD_SCANNED = 1023


def _path_of(fd, info):
    """The path of the file open as `fd`, where the platform tells it."""
    if sys.platform.startswith("linux"):
        return os.readlink("/proc/self/fd/%d" % fd)
    if hasattr(fcntl, "F_GETPATH"):  # macOS
        try:
            path = fcntl.fcntl(fd, fcntl.F_GETPATH, bytes(1024))
            return path.split(b"\0", 1)[0].decode("utf-8", "replace")
        except OSError:
            pass  # open, but nothing with a path
    return "inode:[%d:%d]" % (info.st_dev, info.st_ino)


def describe_fd(fd):
    """What `fd` refers to: a path, pipe:[n] or socket:[n], n being the
    inode, so two processes holding the same pipe show the same text.
    Raises OSError when `fd` is not open."""
    info = os.fstat(fd)
    if stat.S_ISFIFO(info.st_mode):
        return "pipe:[%d]" % info.st_ino
    if stat.S_ISSOCK(info.st_mode):
        return "socket:[%d]" % info.st_ino
    return _path_of(fd, info)


# Read before anything else is opened, or a closed descriptor would be reused.
STREAMS = {}
for _fd, _name in ((0, "stdin"), (1, "stdout"), (2, "stderr")):
    try:
        STREAMS[_name] = describe_fd(_fd)
    except OSError:
        STREAMS[_name] = "closed"

# Descriptors beyond the standard three that the installer let through exec.
INHERITED = {}
for _fd in range(3, HIGHEST_FD_SCANNED + 1):
    try:
        INHERITED[_fd] = describe_fd(_fd)
    except OSError:
        pass


def zombie_children(pid):
    """Children of `pid` that ended and were never reaped."""
    # PATH holds only the stand-ins, hence the full name.
    listing = subprocess.run(["/bin/ps", "-A", "-o", "ppid=,stat="], capture_output=True, text=True).stdout
    return sum(1 for line in listing.splitlines()
               if len(line.split()) == 2 and line.split()[0] == str(pid) and line.split()[1].startswith("Z"))


def file_facts(path):
    """Size and SHA-256 of the file at path as it is now, or None."""
    try:
        with open(path, "rb") as f:
            digest, size = hashlib.sha256(), 0
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
                size += len(block)
    except OSError:
        return None
    return dict(size=size, sha256=digest.hexdigest())


def log_call(tool, shown=None):
    """Notes the call; `shown` is the file the tool was asked to look at,
    whose bytes are noted as the tool met them."""
    log_dir = os.environ.get("STAND_IN_LOG_DIR")
    if not log_dir:
        return
    entry = dict(tool=tool, argv=sys.argv[1:], start=time.time(), interpreter=sys.executable, **STREAMS,
                 inherited_fds=INHERITED, parent_zombies=zombie_children(os.getppid()))
    if shown is not None:
        entry["shown"] = file_facts(shown)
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
