"""ImageMagick as a peer, a timing worker for bench/interleave.py: MagickWand in this process
through ctypes (Debian's libMagickWand-6.Q16), one thread. Reading is MagickReadImageBlob of
the file in memory into a fresh wand; writing is MagickGetImageBlob of the wand the source was
read into once, as BMP3 (RLE for the RLE8 case), and the blob's release; a run of a small-file
case does either for each of its files.

usage: magick_peer.py WORKDIR    (the files and manifest bmpbench left there)"""

import ctypes
import functools

from peer_timing import layout_kind, print_note, read_inputs, read_status, repeated, serve_manifest, write_status

WAND_LIBRARY = "libMagickWand-6.Q16.so.6"
THREAD_RESOURCE = 6  # ResourceType
CHAR_PIXEL = 1  # StorageType
NO_COMPRESSION, RLE_COMPRESSION = 1, 12  # CompressionType
# Our write layouts that ImageMagick writes too: the compression asked for, and the depth and
# compression code the file must have.
MAGICK_WRITES = {"1bit": (NO_COMPRESSION, 1, 0), "4bit": (NO_COMPRESSION, 4, 0), "8bit": (NO_COMPRESSION, 8, 0),
                 "rle8": (RLE_COMPRESSION, 8, 1), "24bit": (NO_COMPRESSION, 24, 0)}


def load_wand():
    wand = ctypes.CDLL(WAND_LIBRARY)
    pointer, size = ctypes.c_void_p, ctypes.c_size_t
    wand.NewMagickWand.restype = pointer
    wand.DestroyMagickWand.argtypes = [pointer]
    wand.DestroyMagickWand.restype = pointer
    wand.MagickReadImageBlob.argtypes = [pointer, ctypes.c_char_p, size]
    wand.MagickExportImagePixels.argtypes = [pointer, ctypes.c_ssize_t, ctypes.c_ssize_t, size, size,
                                             ctypes.c_char_p, ctypes.c_int, pointer]
    wand.MagickSetImageFormat.argtypes = [pointer, ctypes.c_char_p]
    wand.MagickSetImageCompression.argtypes = [pointer, ctypes.c_int]
    wand.MagickSetCompression.argtypes = [pointer, ctypes.c_int]
    wand.MagickGetImageBlob.argtypes = [pointer, ctypes.POINTER(size)]
    wand.MagickGetImageBlob.restype = ctypes.POINTER(ctypes.c_ubyte)
    wand.MagickRelinquishMemory.argtypes = [pointer]
    wand.MagickRelinquishMemory.restype = pointer
    wand.MagickSetResourceLimit.argtypes = [ctypes.c_int, ctypes.c_uint64]
    wand.MagickWandGenesis()
    wand.MagickSetResourceLimit(THREAD_RESOURCE, 1)
    return wand


def offer_read(wand, worker, work_dir, case):
    layout, width, height, mask, files = case
    data, expected = read_inputs(work_dir, layout)
    image = wand.NewMagickWand()
    decoded = ctypes.create_string_buffer(3 * width * height)
    read = wand.MagickReadImageBlob(image, data, len(data)) and \
        wand.MagickExportImagePixels(image, 0, 0, width, height, b"RGB", CHAR_PIXEL, decoded)
    wand.DestroyMagickWand(image)
    if not read:
        print_note("read", layout, "ImageMagick refuses it")
        worker.offer("read", layout, "refused")
        return

    def decode():
        fresh = wand.NewMagickWand()
        wand.MagickReadImageBlob(fresh, data, len(data))
        wand.DestroyMagickWand(fresh)

    status = read_status("ImageMagick", layout, decoded.raw, expected, mask)
    worker.offer("read", layout, status, repeated(files, decode))


def offer_write(wand, worker, work_dir, case):
    layout, files = case.layout, case.files
    compression, depth, code = MAGICK_WRITES[layout_kind(layout)]
    path = f"{work_dir}/write-{layout}.src.bmp"
    with open(path, "rb") as f:
        data = f.read()
    source = wand.NewMagickWand()  # kept for the worker's life
    wand.MagickReadImageBlob(source, data, len(data))
    wand.MagickSetImageFormat(source, b"BMP3")
    # The BMP coder run-length encodes 8-bit images unless the wand's own setting says otherwise.
    wand.MagickSetImageCompression(source, compression)
    wand.MagickSetCompression(source, compression)
    length = ctypes.c_size_t()

    def encode():
        wand.MagickRelinquishMemory(wand.MagickGetImageBlob(source, ctypes.byref(length)))

    blob = wand.MagickGetImageBlob(source, ctypes.byref(length))
    written = ctypes.string_at(blob, length.value)
    wand.MagickRelinquishMemory(blob)
    status = write_status("ImageMagick", layout, written, depth, path, code)
    worker.offer("write", layout, status, repeated(files, encode))


def main():
    wand = load_wand()
    serve_manifest("ImageMagick", functools.partial(offer_read, wand), functools.partial(offer_write, wand),
                   MAGICK_WRITES)


if __name__ == "__main__":
    main()
