#!/usr/bin/env python3
"""Runs the guest checks in QEMU against its emulated FT232 with a gateway behind it.

The host side builds a busybox initramfs with the guest program, starts the
gateway bridge on the chip's serial socket, boots Debian's kernel under TCG,
answers the guest's unplug and replug requests on the QEMU monitor (a fast
replug adds the chip back within a second), and checks what reached the
gateway. Exits 77 (skipped) where QEMU, the kernel, busybox,
cpio or udev is missing.
"""

import argparse
import glob
import json
import lzma
import os
import re
import selectors
import shutil
import socket
import subprocess
import sys
import time

SKIP = 77
SERIAL = "ORVHIL01"
DESCRIPTION = "QEMU USB SERIAL"
IMAGE_LINES = 200
GUEST_LIMIT_S = 170
# A fast replug puts the chip back within this time of removing it: faster
# than one discovery cycle.
FAST_REPLUG_S = 1.0
# Fast replugs the guest asks for: one with the gateway registered, one with
# the bridge left to another program's tty.
FAST_REPLUGS = 2
INSTALL_HINT = "apt-get install qemu-system-x86 linux-image-amd64 busybox-static cpio udev"
# The host controller and the serial driver; modules.dep brings what they need.
MODULES = ["xhci-pci", "ftdi_sio"]
UDEVD = ["/lib/systemd/systemd-udevd", "/usr/lib/systemd/systemd-udevd"]
# The chip as plugged at boot and again on the guest's replug request.
CHIP = {"id": "gw", "bus": "xhci.0", "serial": SERIAL, "chardev": "c0"}

INIT = """#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin HOME=/tmp
mkdir -p /proc /sys /dev /run /tmp
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /run
for m in $(cat /modules.order); do insmod /modules/$m || echo "HIL insmod $m failed"; done
# libusb learns of plugged and unplugged devices through udev.
/lib/systemd/systemd-udevd --daemon --resolve-names=never
i=0
until ls /sys/bus/usb/drivers/ftdi_sio 2>/dev/null | grep -q :; do
  i=$((i + 1)); [ $i -gt 600 ] && break; sleep 0.1
done
/orv_hil_guest "{serial}" "{description}" /image.srec
echo "HIL exit $?"
poweroff -f
"""


def skip(reason):
    print(f"SKIPPED: {reason}; install with: {INSTALL_HINT}")
    sys.exit(SKIP)


def find_prerequisites():
    qemu = shutil.which("qemu-system-x86_64")
    if not qemu:
        skip("qemu-system-x86_64 is missing")
    kernels = sorted(glob.glob("/boot/vmlinuz-*"))
    if not kernels:
        skip("no kernel in /boot")
    kernel = kernels[-1]
    release = os.path.basename(kernel)[len("vmlinuz-"):]
    if not os.access(kernel, os.R_OK) or not os.path.isdir(f"/lib/modules/{release}"):
        skip(f"{kernel} is not readable or has no modules")
    busybox = "/bin/busybox"
    static = subprocess.run(["ldd", busybox], capture_output=True, text=True) if os.path.exists(busybox) else None
    if not static or "not a dynamic" not in static.stdout + static.stderr:
        skip("no static busybox")
    if not shutil.which("cpio"):
        skip("cpio is missing")
    udevd = next((path for path in UDEVD if os.path.exists(path)), None)
    if not udevd:
        skip("systemd-udevd is missing")
    return qemu, kernel, release, busybox, udevd


def srecord(kind, address, data):
    body = bytes([len(data) + 3, address >> 8, address & 0xFF]) + data
    return f"S{kind}{body.hex().upper()}{(~sum(body)) & 0xFF:02X}"


def make_image():
    """A header, data records and the termination record: IMAGE_LINES lines."""
    lines = [srecord(0, 0, b"HIL")]
    for i in range(IMAGE_LINES - 2):
        lines.append(srecord(1, 0x1000 + 16 * i, bytes((i * 7 + k) & 0xFF for k in range(16))))
    lines.append(srecord(9, 0x1000, b""))
    return lines


def module_files(release):
    """The modules asked for and those they need, dependencies first."""
    root = f"/lib/modules/{release}"
    depends = {}
    with open(f"{root}/modules.dep") as dep:
        for line in dep:
            path, _, needs = line.partition(":")
            depends[path] = needs.split()
    by_name = {re.sub(r"\.ko(\..*)?$", "", os.path.basename(p)).replace("_", "-"): p for p in depends}
    ordered = []

    def visit(path):
        for need in reversed(depends[path]):
            visit(need)
        if path not in ordered:
            ordered.append(path)

    for name in MODULES:
        visit(by_name[name.replace("_", "-")])
    return [f"{root}/{path}" for path in ordered]


def shared_libraries(binary):
    out = subprocess.run(["ldd", binary], capture_output=True, text=True, check=True).stdout
    return re.findall(r"(/\S+) \(0x", out)


def copy_into(root, path, target=None):
    target = os.path.join(root, (target or path).lstrip("/"))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copy(os.path.realpath(path), target)


def build_initramfs(work, guest, release, busybox, udevd, image):
    root = os.path.join(work, "root")
    shutil.rmtree(root, ignore_errors=True)
    copy_into(root, busybox, "/bin/busybox")
    copy_into(root, guest, "/orv_hil_guest")
    copy_into(root, udevd, "/lib/systemd/systemd-udevd")
    for library in set(shared_libraries(guest) + shared_libraries(udevd)):
        copy_into(root, library)
    order = []
    for module in module_files(release):
        name = re.sub(r"\.ko(\..*)?$", ".ko", os.path.basename(module))
        target = os.path.join(root, "modules", name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if module.endswith(".xz"):
            with lzma.open(module) as packed, open(target, "wb") as out:
                shutil.copyfileobj(packed, out)
        elif module.endswith(".ko"):
            shutil.copy(module, target)
        else:
            skip(f"cannot unpack {module}")
        order.append(name)
    with open(os.path.join(root, "modules.order"), "w") as f:
        f.write("\n".join(order) + "\n")
    with open(os.path.join(root, "image.srec"), "w") as f:
        f.write("\n".join(image) + "\n")
    init = os.path.join(root, "init")
    with open(init, "w") as f:
        f.write(INIT.replace("{serial}", SERIAL).replace("{description}", DESCRIPTION))
    os.chmod(init, 0o755)
    initramfs = os.path.join(work, "initramfs.cpio")
    names = subprocess.run(["find", "."], cwd=root, capture_output=True, check=True).stdout
    with open(initramfs, "wb") as out:
        subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], cwd=root, input=names, stdout=out, check=True)
    return initramfs


def monitor(path, command, **arguments):
    """One command on QEMU's machine monitor; returns its answer (or error)."""
    with socket.socket(socket.AF_UNIX) as s:
        s.settimeout(20)
        s.connect(path)
        replies = s.makefile("r")
        replies.readline()  # the greeting
        for request in ({"execute": "qmp_capabilities"}, {"execute": command, "arguments": arguments}):
            s.sendall(json.dumps(request).encode() + b"\n")
            while not ({"return", "error"} & (answer := json.loads(replies.readline())).keys()):
                pass  # an event
    return answer


class Run:
    def __init__(self, args):
        self.args = args
        self.work = args.work
        self.checks = []  # (name, ok, detail)
        self.guest_lines = {}
        self.fast_replugs = []  # seconds from removal to the chip's return

    def record(self, name, ok, detail=""):
        self.checks.append((name, ok, detail))

    def start_bridge(self, paths):
        bridge = subprocess.Popen([self.args.bridge, paths["socket"], paths["trace"], paths["wire"],
                                   paths["report"], SERIAL, DESCRIPTION],
                                  stdout=subprocess.PIPE, text=True)
        ready = selectors.DefaultSelector()
        ready.register(bridge.stdout, selectors.EVENT_READ)
        if not ready.select(timeout=30) or bridge.stdout.readline().strip() != "ready":
            bridge.kill()
            raise RuntimeError("the gateway bridge did not start")
        return bridge

    def boot(self, qemu, kernel, initramfs, paths):
        return subprocess.Popen([
            qemu, "-nodefaults", "-no-user-config", "-machine", "q35", "-accel", "tcg", "-m", "512M",
            "-display", "none", "-serial", "stdio", "-no-reboot",
            "-kernel", kernel, "-initrd", initramfs,
            "-append", "console=ttyS0 panic=-1 quiet",
            "-qmp", f"unix:{paths['monitor']},server=on,wait=off",
            "-chardev", f"socket,id=c0,path={paths['socket']}",
            "-device", "qemu-xhci,id=xhci",
            "-device", "usb-serial," + ",".join(f"{key}={value}" for key, value in CHIP.items()),
            "-trace", "enable=usb_serial_*", "-D", paths["trace"],
        ], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def follow_console(self, vm, paths):
        """Echoes the console, acts on the guest's requests, returns the guest's exit status."""
        deadline = time.monotonic() + GUEST_LIMIT_S
        console = selectors.DefaultSelector()
        console.register(vm.stdout, selectors.EVENT_READ)
        pending = b""
        while time.monotonic() < deadline:
            if not console.select(timeout=max(0.0, deadline - time.monotonic())):
                continue
            chunk = os.read(vm.stdout.fileno(), 4096)
            if not chunk:
                return None
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for raw in lines:
                line = raw.decode(errors="replace").rstrip("\r")
                print(f"guest: {line}", flush=True)
                status = self.on_guest_line(line, paths)
                if status is not None:
                    return status
        print(f"the guest did not finish within {GUEST_LIMIT_S} s")
        return None

    @staticmethod
    def plug_in(paths, pause_s):
        """Adds the chip; returns QEMU's last answer and the number of tries."""
        # The chardev is free only once QEMU has finished deleting the old
        # chip, which may be a moment after device_del has answered.
        deadline = time.monotonic() + 30
        tries = 1
        while "error" in (answer := monitor(paths["monitor"], "device_add", driver="usb-serial", **CHIP)):
            if time.monotonic() > deadline:
                break
            time.sleep(pause_s)
            tries += 1
        return answer, tries

    def on_guest_line(self, line, paths):
        if line == "HIL request unplug":
            answer = monitor(paths["monitor"], "device_del", id=CHIP["id"])
            print(f"monitor: device_del {answer}", flush=True)
        elif line == "HIL request replug":
            answer, tries = self.plug_in(paths, 0.1)
            print(f"monitor: device_add {answer} (tries: {tries})", flush=True)
        elif line == "HIL request fast-replug":
            removed = monitor(paths["monitor"], "device_del", id=CHIP["id"])
            started = time.monotonic()
            answer, tries = self.plug_in(paths, 0.01)
            gap = time.monotonic() - started if "return" in answer and "return" in removed else float("inf")
            self.fast_replugs.append(gap)
            print(f"monitor: device_del {removed}, device_add {answer} after {gap:.3f} s (tries: {tries})",
                  flush=True)
        elif match := re.match(r"HIL check (\S+) (ok|FAILED:?)\s*(.*)", line):
            self.record(match[1], match[2] == "ok", match[3])
            self.guest_lines[match[1]] = match[3]
        elif match := re.match(r"HIL exit (\d+)", line):
            return int(match[1])
        return None

    def check_image(self, image, report):
        taken = [line.split(" ", 2) for line in report if line.startswith("image ")]
        bauds = {baud for _, baud, _ in taken}
        lines = [text for _, _, text in taken]
        ok = lines == image and bauds == {"38400"}
        first_wrong = next((i for i, (a, b) in enumerate(zip(lines, image)) if a != b), None)
        self.record("host-image-lines", ok,
                    f"{len(lines)} of {len(image)} lines at {sorted(bauds)} baud"
                    + (f", first difference at line {first_wrong + 1}" if first_wrong is not None else ""))

    def check_line_format(self, report):
        formats = {line.split()[1] for line in report if line.startswith("format ")}
        self.record("host-line-format", formats == {"8N1"}, f"formats {sorted(formats)}")

    def check_odd_writes(self, wire):
        detail = self.guest_lines.get("odd-writes", "")
        sizes = re.search(r"sizes=([\d,]+)", detail)
        if not sizes:
            self.record("host-odd-writes", False, "the guest did not report its writes")
            return
        expected = b"".join(bytes(ord("a") + (n + i) % 26 for i in range(n))
                            for n in map(int, sizes[1].split(",")))
        runs = re.findall(rb"[a-z]+", wire)
        longest = max(runs, key=len, default=b"")
        self.record("host-odd-writes", longest == expected,
                    f"{len(longest)} of {len(expected)} pattern bytes arrived in one piece")

    def execute(self):
        qemu, kernel, release, busybox, udevd = find_prerequisites()
        started = time.monotonic()
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        paths = {name: os.path.join(self.work, file) for name, file in [
            ("socket", "gateway.sock"), ("monitor", "monitor.sock"), ("trace", "trace.log"),
            ("wire", "wire.bin"), ("report", "report.txt")]}
        for name in ("trace", "wire", "report"):
            open(paths[name], "w").close()
        image = make_image()
        initramfs = build_initramfs(self.work, self.args.guest, release, busybox, udevd, image)
        bridge = self.start_bridge(paths)
        vm = self.boot(qemu, kernel, initramfs, paths)
        try:
            status = self.follow_console(vm, paths)
        finally:
            if vm.poll() is None:
                vm.kill()
            vm.wait()
            try:
                bridge.wait(timeout=10)
            except subprocess.TimeoutExpired:
                bridge.kill()
                bridge.wait()
        with open(paths["report"]) as f:
            report = f.read().splitlines()
        with open(paths["wire"], "rb") as f:
            wire = f.read()
        self.record("guest-exit", status == 0, f"status {status}")
        self.record("host-fast-replug",
                    len(self.fast_replugs) == FAST_REPLUGS and all(gap <= FAST_REPLUG_S for gap in self.fast_replugs),
                    f"{len(self.fast_replugs)} of {FAST_REPLUGS}, back after "
                    + ", ".join(f"{gap:.3f}" for gap in self.fast_replugs) + f" s (at most {FAST_REPLUG_S} s)")
        self.check_image(image, report)
        self.check_line_format(report)
        self.check_odd_writes(wire)

        print(f"\nkernel {release}, wall time {time.monotonic() - started:.1f} s")
        for name, ok, detail in self.checks:
            print(f"  {'ok    ' if ok else 'FAILED'} {name:24} {detail}")
        return 0 if self.checks and all(ok for _, ok, _ in self.checks) else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--guest", required=True)
    parser.add_argument("--bridge", required=True)
    parser.add_argument("--work", required=True)
    sys.exit(Run(parser.parse_args()).execute())


if __name__ == "__main__":
    main()
