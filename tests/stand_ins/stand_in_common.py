"""What every stand-in does: note how it was started, speak in demo mode,
and read its mode from the environment."""
import fcntl, hashlib, json, os, stat, subprocess, sys, time

# Linux names every open descriptor in /proc; macOS has no /proc, but lists
# them in /dev/fd and tells a file's path through fcntl.
PROC_FDS = "/proc/self/fd"
ON_PROC = os.path.isdir(PROC_FDS)


def describe_fd(fd):
    """What `fd` refers to, as Linux spells it: a path, pipe:[n] or socket:[n].
    Raises OSError when `fd` is not open."""
    if ON_PROC:
        return os.readlink("%s/%d" % (PROC_FDS, fd))
    info = os.fstat(fd)
    if stat.S_ISFIFO(info.st_mode):
        return "pipe:[%d]" % info.st_ino
    if stat.S_ISSOCK(info.st_mode):
        return "socket:[%d]" % info.st_ino
    try:
        path = fcntl.fcntl(fd, fcntl.F_GETPATH, bytes(1024))
        return path.split(b"\0", 1)[0].decode("utf-8", "replace")
    except (AttributeError, OSError):
        return "inode:[%d:%d]" % (info.st_dev, info.st_ino)


# Read before anything else is opened, or a closed descriptor would be reused.
STREAMS = {}
for _fd, _name in ((0, "stdin"), (1, "stdout"), (2, "stderr")):
    try:
        STREAMS[_name] = describe_fd(_fd)
    except OSError:
        STREAMS[_name] = "closed"

# Descriptors beyond the standard three that the installer let through exec.
# Listing the folder opens one more descriptor, which shows up in the listing
# and is closed again by the time it is described, so it drops out.
INHERITED = {}
for _name in os.listdir(PROC_FDS if ON_PROC else "/dev/fd"):
    _fd = int(_name)
    if _fd > 2:
        try:
            _target = describe_fd(_fd)
        except OSError:
            continue  # the listing's own descriptor, already gone
        if not _target.startswith("/proc/"):
            INHERITED[_fd] = _target


def zombie_children(pid):
    """Children of `pid` that ended and were never reaped."""
    if not ON_PROC:
        listing = subprocess.run(["/bin/ps", "-A", "-o", "ppid=,stat="], capture_output=True, text=True).stdout
        return sum(1 for line in listing.splitlines()
                   if len(line.split()) == 2 and line.split()[0] == str(pid) and line.split()[1].startswith("Z"))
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
    entry = dict(tool=tool, argv=sys.argv[1:], start=time.time(), **STREAMS,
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
