"""SDL2 as a peer, a timing worker for bench/interleave.py: Debian's libSDL2-2.0 in this process
through ctypes. Reading is SDL_LoadBMP_RW of the file in memory into a fresh surface, freed; a
16- or 32-bit file, which SDL leaves in its own pixel format, is also converted to 24 bits (blue,
green, red), the rows the plug-in hands its host;
writing is SDL_SaveBMP_RW to memory of the surface the source was loaded into once (32 bits from
a surface with alpha, which SDL writes with bit fields); a run of a small-file case does either
for each of its files. Its figures include the ctypes calls: three a file read, two a file
written.

usage: sdl_peer.py WORKDIR    (the files and manifest bmpbench left there)"""

import ctypes
import functools

from peer_timing import layout_kind, print_note, read_inputs, read_status, repeated, serve_manifest, write_status

SDL_LIBRARY = "libSDL2-2.0.so.0"
PIXELFORMAT_RGB24 = 0x17101803  # bytes red, green, blue
PIXELFORMAT_BGR24 = 0x17401803
PIXELFORMAT_INDEX8 = 0x13000801
PIXELFORMAT_ARGB8888 = 0x16362004
# Our write layouts that SDL2 writes too: the depth the file must have. SDL writes a palette
# surface as 8 bits and one with alpha as 32, everything else as 24.
SDL_WRITES = {"8bit": 8, "8bit-grey": 8, "24bit": 24, "32bit": 32}


class Surface(ctypes.Structure):
    """The head of SDL_Surface, up to its pixels."""
    _fields_ = [("flags", ctypes.c_uint32), ("format", ctypes.c_void_p), ("w", ctypes.c_int), ("h", ctypes.c_int),
                ("pitch", ctypes.c_int), ("pixels", ctypes.c_void_p)]


def load_sdl():
    sdl = ctypes.CDLL(SDL_LIBRARY)
    pointer, surface = ctypes.c_void_p, ctypes.POINTER(Surface)
    sdl.SDL_RWFromConstMem.argtypes = [ctypes.c_char_p, ctypes.c_int]
    sdl.SDL_RWFromConstMem.restype = pointer
    sdl.SDL_RWFromMem.argtypes = [pointer, ctypes.c_int]
    sdl.SDL_RWFromMem.restype = pointer
    sdl.SDL_RWtell.argtypes = [pointer]
    sdl.SDL_RWtell.restype = ctypes.c_int64
    sdl.SDL_RWclose.argtypes = [pointer]
    sdl.SDL_LoadBMP_RW.argtypes = [pointer, ctypes.c_int]
    sdl.SDL_LoadBMP_RW.restype = surface
    sdl.SDL_SaveBMP_RW.argtypes = [surface, pointer, ctypes.c_int]
    sdl.SDL_ConvertSurfaceFormat.argtypes = [surface, ctypes.c_uint32, ctypes.c_uint32]
    sdl.SDL_ConvertSurfaceFormat.restype = surface
    sdl.SDL_FreeSurface.argtypes = [surface]
    sdl.SDL_GetError.restype = ctypes.c_char_p
    sdl.SDL_GetPixelFormatName.restype = ctypes.c_char_p
    return sdl


class PixelFormat(ctypes.Structure):
    """The head of SDL_PixelFormat."""
    _fields_ = [("format", ctypes.c_uint32)]


def format_of(surface):
    return ctypes.cast(surface.contents.format, ctypes.POINTER(PixelFormat)).contents.format


def load(sdl, data):
    return sdl.SDL_LoadBMP_RW(sdl.SDL_RWFromConstMem(data, len(data)), 1)


def rgb_of(sdl, surface):
    """The surface's pixels as red, green, blue rows, top row first."""
    rgb = sdl.SDL_ConvertSurfaceFormat(surface, PIXELFORMAT_RGB24, 0)
    s = rgb.contents
    rows = b"".join(ctypes.string_at(s.pixels + y * s.pitch, 3 * s.w) for y in range(s.h))
    sdl.SDL_FreeSurface(rgb)
    return rows


def offer_read(sdl, worker, work_dir, case):
    layout, mask, files = case.layout, case.mask, case.files
    data, expected = read_inputs(work_dir, layout)
    surface = load(sdl, data)
    if not surface:
        print_note("read", layout, f"SDL2 refuses it: {sdl.SDL_GetError().decode()}")
        worker.offer("read", layout, "refused")
        return
    status = read_status("SDL2", layout, rgb_of(sdl, surface), expected, mask)
    loaded_as = format_of(surface)
    sdl.SDL_FreeSurface(surface)
    if loaded_as in (PIXELFORMAT_INDEX8, PIXELFORMAT_BGR24):
        worker.offer("read", layout, status, repeated(files, lambda: sdl.SDL_FreeSurface(load(sdl, data))))
        return
    print_note("read", layout, f"SDL2 loads it as {sdl.SDL_GetPixelFormatName(loaded_as).decode()}: "
               "timed with the conversion to 24 bits")

    def load_as_24_bits():
        loaded = load(sdl, data)
        sdl.SDL_FreeSurface(sdl.SDL_ConvertSurfaceFormat(loaded, PIXELFORMAT_BGR24, 0))
        sdl.SDL_FreeSurface(loaded)

    worker.offer("read", layout, status, repeated(files, load_as_24_bits))


def offer_write(sdl, worker, work_dir, case):
    layout, files = case.layout, case.files
    depth = SDL_WRITES[layout_kind(layout)]
    path = f"{work_dir}/write-{layout}.src.bmp"
    with open(path, "rb") as f:
        source = load(sdl, f.read())  # kept for the worker's life
    if depth == 32:
        source = sdl.SDL_ConvertSurfaceFormat(source, PIXELFORMAT_ARGB8888, 0)
    room = 4 * source.contents.w * source.contents.h + 4096
    out = ctypes.create_string_buffer(room)
    stream = sdl.SDL_RWFromMem(out, room)
    sdl.SDL_SaveBMP_RW(source, stream, 0)
    written = out.raw[:sdl.SDL_RWtell(stream)]
    sdl.SDL_RWclose(stream)
    worker.offer("write", layout, write_status("SDL2", layout, written, depth, path),
                 repeated(files, lambda: sdl.SDL_SaveBMP_RW(source, sdl.SDL_RWFromMem(out, room), 1)))


def main():
    sdl = load_sdl()
    serve_manifest("SDL2", functools.partial(offer_read, sdl), functools.partial(offer_write, sdl),
                   SDL_WRITES)


if __name__ == "__main__":
    main()
