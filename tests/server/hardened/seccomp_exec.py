"""Executes a program (the arguments) under the system call filter of the service's unit:
SystemCallFilter=@system-service, SystemCallFilter=~@privileged @resources with EPERM,
MemoryDenyWriteExecute=, RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX and
SystemCallArchitectures=native, as systemd would apply them. The groups' members are systemd's
own, as `systemd-analyze syscall-filter` lists them."""
import errno
import mmap
import os
import socket
import subprocess
import sys

import seccomp


def groups():
    listed, current = {}, None
    text = subprocess.run(["systemd-analyze", "syscall-filter"], capture_output=True, text=True, check=True).stdout
    for line in text.splitlines():
        if line.startswith("@"):
            current = listed.setdefault(line.strip(), [])
        elif current is not None and line.strip() and not line.strip().startswith("#"):
            current.append(line.strip())
    return listed


def expand(names, listed, seen=None):
    seen = set() if seen is None else seen
    calls = set()
    for name in names:
        if name.startswith("@"):
            if name not in seen:
                seen.add(name)
                calls |= expand(listed.get(name, []), listed, seen)
        else:
            calls.add(name)
    return calls


def main():
    listed = groups()
    allowed = expand(["@system-service"], listed) - expand(["@privileged", "@resources"], listed)
    # Native architecture only, as SystemCallArchitectures=native.
    rules = seccomp.SyscallFilter(defaction=seccomp.ERRNO(errno.EPERM))
    for call in sorted(allowed):
        try:
            rules.add_rule(seccomp.ALLOW, call)
        except (RuntimeError, ValueError, OSError):
            pass   # not a system call of this architecture
    # EACCES, not the default's EPERM: libseccomp takes no rule whose action is the default one.
    write_exec = mmap.PROT_WRITE | mmap.PROT_EXEC
    rules.add_rule(seccomp.ERRNO(errno.EACCES), "mmap", seccomp.Arg(2, seccomp.MASKED_EQ, write_exec, write_exec))
    for call in ("mprotect", "pkey_mprotect"):
        rules.add_rule(seccomp.ERRNO(errno.EACCES), call, seccomp.Arg(2, seccomp.MASKED_EQ, mmap.PROT_EXEC, mmap.PROT_EXEC))
    kept = {socket.AF_UNIX, socket.AF_INET, socket.AF_INET6}
    for family in range(0, max(kept) + 1):
        if family not in kept:
            rules.add_rule(seccomp.ERRNO(errno.EAFNOSUPPORT), "socket", seccomp.Arg(0, seccomp.EQ, family))
    rules.add_rule(seccomp.ERRNO(errno.EAFNOSUPPORT), "socket", seccomp.Arg(0, seccomp.GT, max(kept)))
    rules.load()
    os.execv(sys.argv[1], sys.argv[1:])


main()
