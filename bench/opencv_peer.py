"""OpenCV as a peer, a timing worker for bench/interleave.py (Debian's python3-opencv, run with
/usr/bin/python3): cv2.imdecode of the file in memory to blue, green, red for every read layout,
cv2.imencode to ".bmp" of the layouts OpenCV writes (grey levels from one channel, 24 bits from
three, 32 bits from four); a run of a small-file case does either for each of its files.

usage: opencv_peer.py WORKDIR    (the files and manifest bmpbench left there)"""

import cv2
import numpy

from peer_timing import layout_kind, print_note, read_inputs, read_status, repeated, serve_manifest, write_status

# Our write layouts that OpenCV writes too: the channels it writes them from and the depth the
# file must have. A palette image is no layout of OpenCV's.
OPENCV_WRITES = {"8bit-grey": (1, 8), "24bit": (3, 24), "32bit": (4, 32)}


def offer_read(worker, work_dir, case):
    layout, mask, files = case.layout, case.mask, case.files
    file, expected = read_inputs(work_dir, layout)
    data = numpy.frombuffer(file, numpy.uint8)
    decoded = cv2.imdecode(data, cv2.IMREAD_COLOR)
    if decoded is None:
        print_note("read", layout, "OpenCV refuses it")
        worker.offer("read", layout, "refused")
        return
    status = read_status("OpenCV", layout, decoded[:, :, ::-1].tobytes(), expected, mask)
    worker.offer("read", layout, status, repeated(files, lambda: cv2.imdecode(data, cv2.IMREAD_COLOR)))


def offer_write(worker, work_dir, case):
    layout, files = case.layout, case.files
    channels, depth = OPENCV_WRITES[layout_kind(layout)]
    path = f"{work_dir}/write-{layout}.src.bmp"
    source = cv2.imread(path, cv2.IMREAD_GRAYSCALE if channels == 1 else cv2.IMREAD_COLOR)
    if channels == 4:
        source = cv2.cvtColor(source, cv2.COLOR_BGR2BGRA)
    written = cv2.imencode(".bmp", source)[1].tobytes()
    status = write_status("OpenCV", layout, written, depth, path)
    worker.offer("write", layout, status, repeated(files, lambda: cv2.imencode(".bmp", source)))


def main():
    cv2.setNumThreads(1)
    serve_manifest("OpenCV", offer_read, offer_write, OPENCV_WRITES)


if __name__ == "__main__":
    main()
