#!/usr/bin/env python3
"""tonvale-cli on real serial drivers: a small Linux guest under QEMU.

The guest gets QEMU's USB-serial adapter (an FTDI chip: the guest's ftdi_sio, /dev/ttyUSB0) and a
16550 (the guest's 8250, /dev/ttyS1); the far end of each is the project's phone simulator on a
pseudo-terminal of the host, through `-chardev serial`, so the guest's line settings reach it.
The rig talks to the guest over a virtio console: it sends a shell script, the guest runs it and
sends back its output and exit status. A case that pulls the adapter lets the simulator hold a
reply, unplugs the adapter over QMP while the program waits for it, then lets the reply go.

  rig.py --build build/release [--cases a,b] [--jobs N] [--work DIR]

Exit status: 0 all cases passed, 1 a case failed, 77 QEMU cannot start a guest here (the reason
is printed).
"""

import argparse
import base64
import concurrent.futures
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
# Bounds that a 2-core machine emulating the guest in software keeps with room to spare; a case
# that passes one fails instead of hanging the suite.
BOOT_BOUND = 120
STEP_BOUND = 120
UNPLUG_BOUND = 1.0  # from the adapter's disconnect to the program's end, on the guest's clock

KERNEL_META = "linux-image-amd64"
# What the guest's kernel needs as modules beyond what Debian builds in (the 8250 is built in):
# the xHCI controller of `-device qemu-xhci`, the FTDI driver, and the virtio console.
MODULES = ["xhci_pci", "ftdi_sio", "virtio_pci", "virtio_console"]


# Every QEMU and simulator started, so that a rig stopped from outside leaves none behind.
LIVE = set()
LIVE_LOCK = threading.Lock()


def die_with_the_rig():
    """In the child: the kernel ends it when the rig's thread that started it ends, even by
    SIGKILL, which no handler of ours sees."""
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def started(process):
    with LIVE_LOCK:
        LIVE.add(process)
    return process


def stop_all(signal_number, _frame):
    with LIVE_LOCK:
        for process in LIVE:
            if process.poll() is None:
                process.kill()
    os._exit(128 + signal_number)


class RigError(Exception):
    pass


class CannotStart(Exception):
    """QEMU or the guest cannot start on this machine at all: the rig skips."""


def log(message):
    print(f"qemu-rig: {message}", flush=True)


# ---------------------------------------------------------------------------------------------
# The guest's kernel and initramfs


def run_apt(args, cwd):
    command = ["apt-get", "-q"]
    if os.geteuid() == 0:
        # As root apt drops to _apt for downloads, which cannot write into the rig's cache.
        command += ["-o", "APT::Sandbox::User=root"]
    return subprocess.run(command + args, cwd=cwd, capture_output=True, text=True)


def kernel_package():
    """The package that linux-image-amd64 names now, and its version."""
    for attempt in range(2):
        shown = subprocess.run(["apt-cache", "depends", KERNEL_META], capture_output=True,
                               text=True)
        match = re.search(r"Depends: (linux-image-[0-9][^\s]*-amd64)", shown.stdout)
        if match:
            name = match.group(1)
            policy = subprocess.run(["apt-cache", "policy", name], capture_output=True,
                                    text=True).stdout
            version = re.search(r"Candidate: (\S+)", policy)
            if version and version.group(1) != "(none)":
                return name, version.group(1)
        if attempt == 0 and os.geteuid() == 0:
            # A fresh machine has no package lists yet.
            subprocess.run(["apt-get", "-qq", "update"], capture_output=True)
    return None


def fetch_kernel(cache):
    """A folder with vmlinuz and the modules we need, from the cache when it is there."""
    os.makedirs(cache, exist_ok=True)
    wanted = kernel_package()
    if wanted:
        name, version = wanted
        folder = os.path.join(cache, f"{name}_{version}")
        if os.path.exists(os.path.join(folder, "ready")):
            return folder
        download = tempfile.mkdtemp(dir=cache, prefix="download.")
        try:
            got = run_apt(["download", f"{name}={version}"], download)
            if got.returncode != 0 and os.geteuid() == 0:
                subprocess.run(["apt-get", "-qq", "update"], capture_output=True)
                got = run_apt(["download", f"{name}={version}"], download)
            debs = [f for f in os.listdir(download) if f.endswith(".deb")]
            if got.returncode == 0 and debs:
                unpack_kernel(os.path.join(download, debs[0]), folder)
                return folder
            log(f"apt-get download {name} failed: {got.stderr.strip()}")
        finally:
            shutil.rmtree(download, ignore_errors=True)
    # Offline: the newest kernel cached before.
    cached = sorted(d for d in os.listdir(cache)
                    if os.path.exists(os.path.join(cache, d, "ready")))
    if cached:
        return os.path.join(cache, cached[-1])
    raise CannotStart("no guest kernel: apt-get download linux-image-*-amd64 failed "
                      "and none is cached")


def module_info(path):
    """The modules that a kernel module depends on, from its .modinfo strings."""
    with open(path, "rb") as f:
        data = f.read()
    depends = re.search(rb"\0depends=([^\0]*)\0", data)
    return [d for d in (depends.group(1).decode().split(",") if depends else []) if d]


def unpack_kernel(deb, folder):
    unpacked = folder + ".unpack"
    shutil.rmtree(unpacked, ignore_errors=True)
    subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True)
    boot = os.path.join(unpacked, "boot")
    vmlinuz = next(f for f in os.listdir(boot) if f.startswith("vmlinuz-"))
    release = vmlinuz[len("vmlinuz-"):]
    tree = os.path.join(unpacked, "lib", "modules", release)
    # The package has no modules.dep (depmod makes it on install): each module names its own.
    files = {}
    for root, _, names in os.walk(tree):
        for n in names:
            if n.endswith(".ko"):
                files[n[:-3].replace("-", "_")] = os.path.join(root, n)
    order = []

    def add(name):
        if name in order:
            return
        if name not in files:
            raise RigError(f"kernel module {name} is not in {deb}")
        for dep in module_info(files[name]):
            add(dep.replace("-", "_"))
        order.append(name)

    for m in MODULES:
        add(m)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "modules"))
    shutil.copy(os.path.join(boot, vmlinuz), os.path.join(folder, "vmlinuz"))
    for m in order:
        shutil.copy(files[m], os.path.join(folder, "modules", m + ".ko"))
    with open(os.path.join(folder, "modules", "order"), "w") as f:
        f.write("\n".join(order) + "\n")
    with open(os.path.join(folder, "ready"), "w") as f:
        f.write(release + "\n")
    shutil.rmtree(unpacked, ignore_errors=True)


GUEST_INIT = r"""#!/bin/sh
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
mount -t tmpfs run /run
mkdir -p /run/lock /tmp/work
for m in $(cat /lib/modules/order); do insmod /lib/modules/$m.ko || echo "init: insmod $m failed"; done
n=0
while [ ! -e /dev/hvc0 ] && [ $n -lt 200 ]; do sleep 0.1; n=$((n+1)); done
# The adapter is enumerated after the controller's module loads (QEMU attaches it only when its
# far end is there: rig.adapter on the kernel's command line).
n=0
while grep -q rig.adapter /proc/cmdline && [ ! -e /dev/ttyUSB0 ] && [ $n -lt 100 ]; do
  sleep 0.1; n=$((n+1))
done
# Opened once: a console that closes between two opens may lose what the rig sent.
exec 0</dev/hvc0 1>/dev/hvc0 2>/dev/hvc0
stty raw -echo
echo "init: ready"
# One script a line, in base64; its output comes back in base64 between markers.
while read -r line; do
  echo "$line" | base64 -d > /tmp/step.sh
  (cd /tmp/work && sh /tmp/step.sh) > /tmp/step.out 2>&1 < /dev/null
  rc=$?
  echo "<<<out"
  base64 /tmp/step.out
  echo ">>>end $rc"
done
poweroff -f
"""


def shared_libraries(program):
    listed = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
    libs = []
    for line in listed.splitlines():
        match = re.search(r"(/\S+) \(0x", line)
        if match:
            libs.append(match.group(1))
    return libs


def build_initramfs(kernel, cli, out):
    root = tempfile.mkdtemp(prefix="initramfs.", dir=os.path.dirname(out))
    try:
        for d in ["bin", "proc", "sys", "dev", "tmp", "run", "lib/modules"]:
            os.makedirs(os.path.join(root, d), exist_ok=True)
        busybox = shutil.which("busybox") or "/bin/busybox"
        shutil.copy(busybox, os.path.join(root, "bin", "busybox"))
        applets = subprocess.run([busybox, "--list"], capture_output=True, text=True,
                                 check=True).stdout.split()
        for a in applets:
            if a != "busybox":
                os.symlink("busybox", os.path.join(root, "bin", a))
        shutil.copy(cli, os.path.join(root, "bin", "tonvale-cli"))
        for lib in shared_libraries(cli):
            target = os.path.join(root, lib.lstrip("/"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy(lib, target)
        modules = os.path.join(kernel, "modules")
        for f in os.listdir(modules):
            shutil.copy(os.path.join(modules, f), os.path.join(root, "lib", "modules", f))
        with open(os.path.join(root, "init"), "w") as f:
            f.write(GUEST_INIT)
        os.chmod(os.path.join(root, "init"), 0o755)
        names = subprocess.run(["find", "."], cwd=root, capture_output=True, check=True).stdout
        with open(out, "wb") as f:
            subprocess.run(["cpio", "--quiet", "-o", "-H", "newc", "--owner=0:0"], cwd=root,
                           input=names, stdout=f, check=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)


# ---------------------------------------------------------------------------------------------
# The phone on the host


class Phone:
    """The project's phone simulator, driven over its standard input."""

    def __init__(self, phonesim, folder, args=()):
        self.dump = os.path.join(folder, "phone")
        os.makedirs(self.dump, exist_ok=True)
        self.process = started(subprocess.Popen(
            [phonesim, "--dump", self.dump, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=open(os.path.join(folder, "phonesim.err"), "w"), text=True, bufsize=1,
            preexec_fn=die_with_the_rig))
        self.lines = []
        self.changed = threading.Condition()
        self.path = self.process.stdout.readline().strip()
        threading.Thread(target=self._listen, daemon=True).start()

    def _listen(self):
        for line in self.process.stdout:
            with self.changed:
                self.lines.append(line.rstrip("\n"))
                self.changed.notify_all()

    def wait_for(self, prefix, bound, start=0):
        deadline = time.monotonic() + bound
        with self.changed:
            while True:
                for i in range(start, len(self.lines)):
                    if self.lines[i].startswith(prefix):
                        return i, self.lines[i]
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RigError(f"the phone never said \"{prefix}\"")
                self.changed.wait(left)

    def ask(self, command, answer):
        start = len(self.lines)
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        return self.wait_for(answer, 10, start)[1]

    def release(self):
        self.process.stdin.write("release\n")
        self.process.stdin.flush()

    def sections(self):
        """What the phone holds now: {"18-4": bytes}."""
        for f in os.listdir(self.dump):
            os.unlink(os.path.join(self.dump, f))
        self.ask("dump", "dumped")
        held = {}
        for f in os.listdir(self.dump):
            match = re.fullmatch(r"section_(\d+)_(\d+)\.bin", f)
            with open(os.path.join(self.dump, f), "rb") as data:
                held[f"{match.group(1)}-{match.group(2)}"] = data.read()
        return held

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


# ---------------------------------------------------------------------------------------------
# The guest


def qmp_command(path, command, arguments=None):
    with socket.socket(socket.AF_UNIX) as s:
        s.settimeout(30)
        s.connect(path)
        stream = s.makefile("rw")
        json.loads(stream.readline())  # the greeting
        for message in [{"execute": "qmp_capabilities"},
                        {"execute": command, **({"arguments": arguments} if arguments else {})}]:
            stream.write(json.dumps(message) + "\n")
            stream.flush()
            while True:
                reply = json.loads(stream.readline())
                if "return" in reply or "error" in reply:
                    break
            if "error" in reply:
                raise RigError(f"QMP {command}: {reply['error']}")
        return reply["return"]


class Guest:
    def __init__(self, rig, folder, usb_phone=None, uart_phone=None):
        self.folder = folder
        self.qmp = os.path.join(folder, "qmp.sock")
        control = os.path.join(folder, "control.sock")
        listener = socket.socket(socket.AF_UNIX)
        listener.bind(control)
        listener.listen(1)
        usb = f"serial,id=usbline,path={usb_phone.path}" if usb_phone else "null,id=usbline"
        uart = f"serial,id=uartline,path={uart_phone.path}" if uart_phone else "null,id=uartline"
        self.adapter = {"driver": "usb-serial", "id": "adapter", "chardev": "usbline",
                        "bus": "xhci.0"}
        command = [
            rig.qemu, "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot",
            "-machine", "pc", "-accel", rig.accel, "-m", "256", "-smp", "1",
            "-kernel", rig.kernel, "-initrd", rig.initramfs,
            "-append", "console=ttyS0 quiet panic=-1" + (" rig.adapter" if usb_phone else ""),
            "-chardev", f"file,id=console,path={os.path.join(folder, 'console.log')}",
            "-serial", "chardev:console",
            "-chardev", uart, "-device", "isa-serial,chardev=uartline,index=1",
            "-device", "qemu-xhci,id=xhci",
            "-chardev", usb, "-device", "usb-serial,chardev=usbline,id=adapter,bus=xhci.0",
            "-device", "virtio-serial-pci",
            "-chardev", f"socket,id=control,path={control}",
            "-device", "virtconsole,chardev=control",
            "-qmp", f"unix:{self.qmp},server=on,wait=off",
        ]
        self.process = started(subprocess.Popen(
            command, stdin=subprocess.DEVNULL, stdout=open(os.path.join(folder, "qemu.out"), "w"),
            stderr=subprocess.STDOUT, preexec_fn=die_with_the_rig))
        booting = time.monotonic()
        listener.settimeout(0.5)
        try:
            while True:
                try:
                    self.connection, _ = listener.accept()
                    break
                except socket.timeout:
                    if (self.process.poll() is not None or
                            time.monotonic() - booting > BOOT_BOUND):
                        self.stop()
                        raise CannotStart("QEMU did not open the guest's console: "
                                          f"{self.qemu_output()}")
        finally:
            listener.close()
        self.reader = self.connection.makefile("r", encoding="utf-8", errors="replace")
        self.connection.settimeout(BOOT_BOUND)
        try:
            self._read_until("init: ready")
        except (socket.timeout, RigError):
            self.stop()
            raise CannotStart(f"the guest did not boot (within {BOOT_BOUND} s): "
                              f"{self.qemu_output()} {self.console()[-400:]}")
        self.boot_time = time.monotonic() - booting

    def qemu_output(self):
        with open(os.path.join(self.folder, "qemu.out")) as f:
            return f.read().strip()

    def console(self):
        try:
            with open(os.path.join(self.folder, "console.log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def _read_until(self, marker):
        while True:
            line = self.reader.readline()
            if not line:
                raise RigError("the guest's console closed")
            if line.rstrip("\r\n") == marker:
                return

    def send(self, script):
        encoded = base64.b64encode(script.encode()).decode()
        self.connection.sendall(encoded.encode() + b"\n")

    def result(self, bound=STEP_BOUND):
        """The output and exit status of the script sent last."""
        self.connection.settimeout(bound)
        try:
            self._read_until("<<<out")
            body = []
            while True:
                line = self.reader.readline().rstrip("\r\n")
                if line.startswith(">>>end "):
                    return base64.b64decode("".join(body)).decode(errors="replace"), int(line[7:])
                body.append(line)
        except socket.timeout:
            raise RigError(f"a step in the guest passed its bound of {bound} s")

    def run(self, script, bound=STEP_BOUND):
        self.send(script)
        return self.result(bound)

    def fetch(self, folder):
        """The files of a guest folder: {name: bytes}."""
        out, rc = self.run(f"cd {folder} && for f in *; do [ -f \"$f\" ] || continue; "
                           "printf '%s\\n' \"$f\" | base64 -w0; echo; base64 -w0 \"$f\"; echo; done")
        if rc != 0:
            raise RigError(f"cannot list {folder} in the guest: {out}")
        lines = out.splitlines()
        return {base64.b64decode(lines[i]).decode().rstrip("\n"): base64.b64decode(lines[i + 1])
                for i in range(0, len(lines) - 1, 2)}

    def put(self, folder, files):
        script = [f"mkdir -p {folder}"]
        for name, data in files.items():
            script.append(f"echo {base64.b64encode(data).decode()} | base64 -d > "
                          f"'{folder}/{name}'")
        out, rc = self.run("\n".join(script))
        if rc != 0:
            raise RigError(f"cannot put files into the guest: {out}")

    def qmp_command(self, command, arguments=None):
        return qmp_command(self.qmp, command, arguments)

    def stop(self):
        if self.process.poll() is None:
            try:
                qmp_command(self.qmp, "quit")
            except (OSError, RigError, ValueError):
                pass
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


# ---------------------------------------------------------------------------------------------
# The cases


def melody(name, body, seed):
    """A melody record: 4 zero bytes, the name in UTF-16LE, 00 00, the body mark, the body."""
    return (bytes(4) + name.encode("utf-16-le") + b"\0\0" + bytes([0, 0xC4, 0xB0]) +
            bytes((i * 7 + seed * 31) & 0xFF for i in range(body)))


RESTORE_FILES = {
    "18-4 Guest 1.ring": melody("Guest 1", 2600, 5),
    "18-6 Guest 2.ring": melody("Guest 2", 4100, 6),
    "17-3 Guest 3.sound": melody("Guest 3", 1700, 7),
}


def check(condition, what):
    if not condition:
        raise RigError(what)


def same_as_phone(files, held, what):
    """Every file of a backup or restore folder is byte for byte the phone's section."""
    for name, data in files.items():
        section = name.split(" ", 1)[0]
        check(section in held, f"{what}: {name} names no section of the phone")
        check(held[section] == data,
              f"{what}: {name} differs from the phone's section {section} "
              f"({len(data)} bytes against {len(held[section])})")


def left_behind(guest, folder):
    """Lock files and temporary files that a run left."""
    out, _ = guest.run(f"ls -A /run/lock; ls -A {folder} 2>/dev/null | grep '^\\.tonvale-'")
    return out.split()


def timed_run(guest, command, bound=STEP_BOUND):
    """Runs tonvale-cli; its output, exit status and end on the guest's clock (uptime)."""
    out, _ = guest.run(f"tonvale-cli {command}; echo \"exit $? $(cut -d' ' -f1 /proc/uptime)\"",
                       bound)
    match = re.search(r"exit (\d+) ([\d.]+)\s*$", out)
    check(match, f"no exit line from tonvale-cli {command}: {out}")
    return out[:match.start()], int(match.group(1)), float(match.group(2))


def transfer_case(rig, folder, device):
    """backup and restore --verify byte-exact through one driver."""
    notes = []
    # The first size query waits while the rig reads the speed the driver set at the far end.
    phone = Phone(rig.phonesim, folder, ["--hold", "size:1"])
    try:
        guest = Guest(rig, folder, **({"usb_phone": phone} if "USB" in device
                                      else {"uart_phone": phone}))
        notes.append(f"boot {guest.boot_time:.1f} s")
        try:
            # The guest's own speed first, so that the program's shows when it takes effect.
            out, rc = guest.run(f"stty -F {device} 9600")
            check(rc == 0, f"stty on {device}: {out}")
            before = phone.ask("line", "line ")
            guest.send(f"tonvale-cli -q -p {device} backup bk")
            phone.wait_for("held ", STEP_BOUND)
            during = phone.ask("line", "line ")
            phone.release()
            out, rc = guest.result()
            check(rc == 0, f"backup through {device} failed ({rc}): {out}")
            check(before.startswith("line 9600 ") and during.startswith("line 115200 "),
                  f"the speed did not reach the far end: {before} before the run, {during} in it")
            files = guest.fetch("bk")
            held = phone.sections()
            check(len(files) == 10, f"backup saved {len(files)} files, not 10: {sorted(files)}")
            same_as_phone(files, held, "backup")
            guest.put("rs", RESTORE_FILES)
            out, rc, _ = timed_run(guest, f"-q -p {device} restore --verify rs")
            check(rc == 0, f"restore --verify through {device} failed ({rc}): {out}")
            same_as_phone(RESTORE_FILES, phone.sections(), "restore")
            after = phone.ask("line", "line ")
            notes.append(f"far end before the run: {before}; in it: {during}; after: {after}")
            check(not left_behind(guest, "bk"), "a lock or temporary file was left")
        finally:
            guest.stop()
    finally:
        phone.stop()
    return notes


def ports_case(rig, folder):
    """ports names the adapter from the guest's sysfs."""
    phone = Phone(rig.phonesim, folder)
    try:
        guest = Guest(rig, folder, usb_phone=phone)
        try:
            out, rc = guest.run("tonvale-cli ports")
            check(rc == 0, f"ports failed ({rc}): {out}")
            check("/dev/ttyUSB0" in out and "0403:6001" in out,
                  f"ports does not show the adapter: {out}")
            check("/dev/ttyS1" in out, f"ports does not show the 16550: {out}")
            return [f"boot {guest.boot_time:.1f} s", "ports: " + " | ".join(out.splitlines())]
        finally:
            guest.stop()
    finally:
        phone.stop()


def unplug_case(rig, folder, hold, command, saved_sections, keep_open=False):
    """The adapter pulled while the phone holds a reply: the run ends at once, in words that say
    the line is gone, keeping what it saved; put back, the adapter is listed and works again.
    With keep_open another program keeps the old node open, so the adapter comes back under
    another name."""
    notes = []
    phone = Phone(rig.phonesim, folder, ["--hold", hold])
    try:
        guest = Guest(rig, folder, usb_phone=phone)
        notes.append(f"boot {guest.boot_time:.1f} s")
        try:
            if command.startswith("restore"):
                guest.put("rs", RESTORE_FILES)
            if keep_open:
                out, rc = guest.run("sleep 600 < /dev/ttyUSB0 > /dev/null 2>&1 &")
                check(rc == 0, f"cannot keep /dev/ttyUSB0 open: {out}")
            guest.send("tonvale-cli -p /dev/ttyUSB0 " + command +
                       "; echo \"exit $? $(cut -d' ' -f1 /proc/uptime)\"")
            phone.wait_for("held ", STEP_BOUND)
            notes.append("far end while held: " + phone.ask("line", "line "))
            unplugged = time.monotonic()
            guest.qmp_command("device_del", {"id": "adapter"})
            phone.release()
            out, _ = guest.result()
            host_seconds = time.monotonic() - unplugged
            match = re.search(r"exit (\d+) ([\d.]+)\s*$", out)
            check(match, f"no exit line: {out}")
            rc, ended = int(match.group(1)), float(match.group(2))
            words = out[:match.start()].strip()
            dmesg, _ = guest.run("dmesg")
            gone = re.search(r"\[\s*([\d.]+)\] usb \S+: USB disconnect", dmesg)
            check(gone, f"the guest's kernel never told the disconnect: {dmesg[-600:]}")
            seconds = ended - float(gone.group(1))
            notes.append(f"run ended {seconds:.3f} s after the disconnect on the guest's clock "
                         f"({host_seconds:.3f} s from device_del on the host's), exit {rc}")
            told = [line for line in words.splitlines() if line.startswith("tonvale-cli:")]
            notes.append("words: " + (" / ".join(told) if told else "none"))
            notes.append("the phone after the cut: " + phone.ask("mode", "mode "))
            check(rc != 0, f"the run succeeded although the adapter went: {out}")
            check(seconds <= UNPLUG_BOUND,
                  f"the run ended {seconds:.3f} s after the unplug, more than {UNPLUG_BOUND} s")
            check("unplugged" in words and "/dev/ttyUSB0" in words,
                  f"the words do not tell the cable or adapter gone: {words}")
            check("is gone" in words,
                  f"the words do not tell the line gone: {words}")
            # A read that ends in end of file is the device gone, never a time-out nor a
            # plain failure of input or output.
            if command.startswith("backup"):
                check("No such device" in words,
                      f"the words do not give the system's word for a device gone: {words}")
            if command.startswith("backup"):
                files = guest.fetch("bk")
                held = phone.sections()
                check(sorted(n.split(" ")[0] for n in files) == saved_sections,
                      f"saved {sorted(files)}, not {saved_sections}")
                same_as_phone(files, held, "the cut backup")
            else:
                kept = guest.fetch("rs")
                check(kept == RESTORE_FILES, "the cut restore changed its folder")
                held = phone.sections()
                written = re.findall(r"^(\d+-\d+)\s+\d+\s+written from (.*)$", out, re.M)
                check([s for s, _ in written] == saved_sections,
                      f"told written {written}, not {saved_sections}")
                same_as_phone({name: RESTORE_FILES[name] for _, name in written}, held,
                              "the cut restore")
            left = left_behind(guest, "bk")
            check(not left, f"left behind: {left}")

            guest.qmp_command("device_add", guest.adapter)
            out, rc = guest.run("n=0; while ! ls /dev/ttyUSB* 2>/dev/null && [ $n -lt 300 ]; "
                                "do sleep 0.1; n=$((n+1)); done")
            check(rc == 0 and "/dev/ttyUSB" in out, f"the adapter did not come back: {out}")
            node = out.split()[0]
            notes.append(f"put back as {node}")
            expected = "/dev/ttyUSB1" if keep_open else "/dev/ttyUSB0"
            check(node == expected, f"the adapter came back as {node}, not {expected}")
            out, rc = guest.run("tonvale-cli ports")
            check(rc == 0 and node in out and "0403:6001" in out,
                  f"ports does not list the adapter put back: {out}")
            if keep_open:
                check("/dev/ttyUSB0" not in out, f"ports lists the node that went: {out}")
            out, rc, _ = timed_run(guest, f"-q -p {node} backup again")
            check(rc == 0, f"the next run after the adapter came back failed ({rc}): {out}")
            files = guest.fetch("again")
            check(len(files) == 10, f"the next run saved {len(files)} files, not 10")
            same_as_phone(files, phone.sections(), "the next run")
        finally:
            guest.stop()
    finally:
        phone.stop()
    return notes


CASES = {
    "usb-transfer": lambda rig, folder: transfer_case(rig, folder, "/dev/ttyUSB0"),
    "uart-transfer": lambda rig, folder: transfer_case(rig, folder, "/dev/ttyS1"),
    "ports": ports_case,
    # The second section's first block is asked for: the program waits in a read.
    "unplug-in-read": lambda rig, folder: unplug_case(rig, folder, "read:2", "backup bk",
                                                      ["18-4"]),
    # The third section's size is asked for, after two are saved whole; another program keeps
    # the old node open, so the adapter comes back as ttyUSB1.
    "unplug-between-sections": lambda rig, folder: unplug_case(
        rig, folder, "size:3", "backup bk", ["18-4", "18-5"], keep_open=True),
    # The second fragment of the second file waits for its acknowledgement (the first file
    # takes four writes).
    "unplug-in-write": lambda rig, folder: unplug_case(rig, folder, "write:6",
                                                       "restore --verify rs", ["18-4"]),
}


# ---------------------------------------------------------------------------------------------
# The rig


class Rig:
    pass


def probe_accel(rig, folder):
    """kvm where a kernel really starts on it, otherwise software emulation. Some machines open
    /dev/kvm and then never run the guest: the kernel's first lines tell within seconds."""
    wanted = os.environ.get("TONVALE_QEMU_ACCEL")
    if wanted:
        return wanted
    if not os.access("/dev/kvm", os.R_OK | os.W_OK):
        return "tcg"
    console = os.path.join(folder, "kvm-probe.log")
    process = started(subprocess.Popen(
        [rig.qemu, "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot",
         "-accel", "kvm", "-m", "256", "-kernel", rig.kernel, "-initrd", rig.initramfs,
         "-append", "console=ttyS0 panic=-1 rdinit=/bin/true",
         "-chardev", f"file,id=console,path={console}", "-serial", "chardev:console"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        preexec_fn=die_with_the_rig))
    try:
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and process.poll() is None:
            try:
                with open(console, errors="replace") as f:
                    text = f.read()
            except OSError:
                text = ""
            if "Run /bin/true as init process" in text:
                return "kvm"
            if not text and time.monotonic() > deadline - 10:
                break  # not one line in 5 s: this KVM does not run the kernel
            time.sleep(0.2)
        return "tcg"
    finally:
        process.kill()
        process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--work", default=None, help="the rig's folder (default BUILD/qemu)")
    parser.add_argument("--cache", default=None,
                        help="the kernel cache (default build/qemu-cache beside BUILD)")
    parser.add_argument("--cases", default=",".join(CASES))
    parser.add_argument("--jobs", type=int,
                        default=min(4, max(2, len(os.sched_getaffinity(0)))),
                        help="guests at a time")
    args = parser.parse_args()

    for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signal_number, stop_all)
    began = time.monotonic()
    rig = Rig()
    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work or os.path.join(build, "qemu"))
    cache = os.path.abspath(args.cache or os.path.join(os.path.dirname(build), "qemu-cache"))
    rig.phonesim = os.path.join(build, "tests", "support", "phonesim")
    cli = os.path.join(build, "src", "cli", "tonvale-cli")
    for program in [rig.phonesim, cli]:
        if not os.access(program, os.X_OK):
            log(f"{program} is missing: build {build} first")
            return 1
    rig.qemu = shutil.which("qemu-system-x86_64")
    if not rig.qemu:
        log("SKIP: qemu-system-x86_64 is not installed (Debian: qemu-system-x86)")
        return SKIP
    for tool in ["busybox", "cpio", "dpkg-deb", "apt-get"]:
        if not shutil.which(tool) and not (tool == "busybox" and os.path.exists("/bin/busybox")):
            log(f"SKIP: {tool} is not installed, the guest cannot be made")
            return SKIP
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        kernel = fetch_kernel(cache)
        rig.kernel = os.path.join(kernel, "vmlinuz")
        rig.initramfs = os.path.join(work, "initramfs.cpio")
        build_initramfs(kernel, cli, rig.initramfs)
        prepared = time.monotonic() - began
        rig.accel = probe_accel(rig, work)
        log(f"guest kernel {os.path.basename(kernel)} and initramfs ready in {prepared:.1f} s, "
            f"accelerator {rig.accel} (probed in {time.monotonic() - began - prepared:.1f} s)")
        # A guest that cannot boot at all is this machine's limit, not the program's fault.
        os.makedirs(os.path.join(work, "boot-check"))
        Guest(rig, os.path.join(work, "boot-check")).stop()
    except CannotStart as reason:
        log(f"SKIP: {reason}")
        return SKIP

    names = [c for c in args.cases.split(",") if c]
    unknown = [c for c in names if c not in CASES]
    if unknown:
        log(f"no such case: {', '.join(unknown)}; the cases are {', '.join(CASES)}")
        return 2

    def run_case(name):
        folder = os.path.join(work, name)
        os.makedirs(folder)
        began = time.monotonic()
        try:
            notes = CASES[name](rig, folder)
            return name, True, time.monotonic() - began, notes
        except (RigError, CannotStart, OSError, subprocess.SubprocessError) as failure:
            return name, False, time.monotonic() - began, [f"FAILED: {failure}",
                                                           f"(its files: {folder})"]

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for name, passed, seconds, notes in pool.map(run_case, names):
            log(f"{'ok  ' if passed else 'FAIL'} {name} ({seconds:.1f} s)")
            for note in notes:
                log(f"       {note}")
            failed += not passed
    log(f"{len(names) - failed} of {len(names)} cases passed in "
        f"{time.monotonic() - began:.1f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
