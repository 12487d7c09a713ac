"""A FUSE file system that passes a folder through and fails chosen calls, as a failing medium:
    python3 fault_fs.py FOLDER MOUNT_POINT [--read-only] [CALL:ERRNO:NAME ...]
makes every CALL (read, write, create, unlink, ...) on a file named NAME fail with the errno
named ERRNO (EIO, ENOSPC, ...). It runs in the foreground until it is unmounted or ended."""

import errno
import os
import sys

import fusepy


class FaultFs(fusepy.Operations):
    def __init__(self, root: str, faults: list, read_only: bool):
        self.root = root
        self.faults = {}
        for fault in faults:
            call, error, name = fault.split(":", 2)
            self.faults[(call, name)] = getattr(errno, error)
        self.read_only = read_only

    def __call__(self, op, path, *args):
        error = self.faults.get((op, os.path.basename(path)))
        if error is not None:
            raise fusepy.FuseOSError(error)
        if self.read_only and op in WRITING:
            raise fusepy.FuseOSError(errno.EROFS)
        try:
            return super().__call__(op, self.root + path, *args)
        except OSError as error:
            raise fusepy.FuseOSError(error.errno) from None

    def getattr(self, path, fh=None):
        status = os.lstat(path) if fh is None else os.fstat(fh)
        return {key: getattr(status, key) for key in (
            "st_atime", "st_ctime", "st_gid", "st_mode", "st_mtime", "st_nlink", "st_size",
            "st_uid", "st_ino", "st_blocks")}

    def readdir(self, path, fh):
        return [".", "..", *os.listdir(path)]

    def statfs(self, path):
        status = os.statvfs(path)
        return {key: getattr(status, key) for key in (
            "f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files",
            "f_flag", "f_frsize", "f_namemax")}

    def access(self, path, amode):
        if not os.access(path, amode):
            raise fusepy.FuseOSError(errno.EACCES)

    def open(self, path, flags):
        return os.open(path, flags)

    def create(self, path, mode, fi=None):
        return os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        if fh is None:
            os.truncate(path, length)
        else:
            os.ftruncate(fh, length)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        os.fsync(fh)

    def release(self, path, fh):
        os.close(fh)

    def unlink(self, path):
        os.unlink(path)

    def rename(self, old, new):
        os.rename(old, self.root + new)

    def mkdir(self, path, mode):
        os.mkdir(path, mode)

    def rmdir(self, path):
        os.rmdir(path)

    def chmod(self, path, mode):
        os.chmod(path, mode)

    def chown(self, path, uid, gid):
        os.chown(path, uid, gid)

    def utimens(self, path, times=None):
        os.utime(path, times)

    def mknod(self, path, mode, dev):
        os.mknod(path, mode, dev)


WRITING = {"create", "write", "truncate", "unlink", "rename", "mkdir", "rmdir", "chmod", "chown",
           "utimens", "mknod"}


def main():
    root, mount_point, *rest = sys.argv[1:]
    read_only = "--read-only" in rest
    faults = [argument for argument in rest if argument != "--read-only"]
    fusepy.FUSE(FaultFs(os.path.realpath(root), faults, read_only), mount_point,
                foreground=True, nothreads=True, default_permissions=True, noforget=True)


if __name__ == "__main__":
    main()
