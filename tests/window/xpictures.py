"""Reading the two kinds of picture the window tests compare: X window dumps (xwd) and the
replay harness's PNG files. Plain Python, no imaging library."""

import struct
import zlib


class Picture:
    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb  # bytes, three a pixel, row-major

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.rgb[at:at + 3])


def read_xwd(path):
    """A ZPixmap dump of a TrueColor window, 24 or 32 bits a pixel, either byte order."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 100:
        raise ValueError(f"{path}: too short for a window dump")
    fields = struct.unpack(">25I", data[:100])
    (header_size, version, pixmap_format, _depth, width, height, _xoffset, byte_order, _unit, _bit_order,
     _pad, bits_per_pixel, bytes_per_line, visual_class, red_mask, green_mask, blue_mask, _bits_per_rgb,
     _entries, ncolours) = fields[:20]
    if version != 7 or pixmap_format != 2 or visual_class not in (4, 5) or bits_per_pixel not in (24, 32):
        raise ValueError(f"{path}: not a 24/32-bit TrueColor ZPixmap dump")
    start = header_size + 12 * ncolours
    bytes_per_pixel = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"

    def shift_of(mask):
        return (mask & -mask).bit_length() - 1

    shifts = [shift_of(m) for m in (red_mask, green_mask, blue_mask)]
    masks = (red_mask, green_mask, blue_mask)
    rgb = bytearray(width * height * 3)
    if (bytes_per_pixel == 4 and order == "little" and masks == (0xFF0000, 0xFF00, 0xFF)
            and bytes_per_line == width * 4):
        image = data[start:start + width * height * 4]
        rgb[0::3] = image[2::4]
        rgb[1::3] = image[1::4]
        rgb[2::3] = image[0::4]
        return Picture(width, height, bytes(rgb))
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * bytes_per_pixel]
        for x in range(width):
            value = int.from_bytes(line[x * bytes_per_pixel:(x + 1) * bytes_per_pixel], order)
            at = (y * width + x) * 3
            for i in range(3):
                rgb[at + i] = (value & masks[i]) >> shifts[i]
    return Picture(width, height, bytes(rgb))


def read_png(path):
    """An 8-bit RGB or RGBA PNG without interlacing, as the harness writes them."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    at = 8
    idat = b""
    width = height = colour_type = None
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour_type, _c, _f, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour_type not in (2, 6) or interlace != 0:
                raise ValueError(f"{path}: only 8-bit RGB(A) without interlacing is read")
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    channels = 3 if colour_type == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    previous = bytearray(stride)
    rgb = bytearray(width * height * 3)
    for y in range(height):
        filter_type = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            up_left = previous[i - channels] if i >= channels else 0
            if filter_type == 1:
                line[i] = (line[i] + left) & 0xFF
            elif filter_type == 2:
                line[i] = (line[i] + up) & 0xFF
            elif filter_type == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif filter_type == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                line[i] = (line[i] + predictor) & 0xFF
        for x in range(width):
            rgb[(y * width + x) * 3:(y * width + x) * 3 + 3] = line[x * channels:x * channels + 3]
        previous = line
    return Picture(width, height, bytes(rgb))


def scaled(picture, scale):
    """The picture with every pixel a scale x scale square."""
    rows = []
    for y in range(picture.height):
        source = picture.rgb[y * picture.width * 3:(y + 1) * picture.width * 3]
        row = b"".join(source[x * 3:x * 3 + 3] * scale for x in range(picture.width))
        rows.extend([row] * scale)
    return Picture(picture.width * scale, picture.height * scale, b"".join(rows))


def letterboxed(picture, width, height, x, y):
    """`picture` at x, y in a black picture of width x height."""
    rows = []
    black_row = bytes(width * 3)
    for row in range(height):
        inside = y <= row < y + picture.height
        if not inside:
            rows.append(black_row)
            continue
        source = picture.rgb[(row - y) * picture.width * 3:(row - y + 1) * picture.width * 3]
        right = width - x - picture.width
        rows.append(bytes(x * 3) + source + bytes(right * 3))
    return Picture(width, height, b"".join(rows))


def first_difference(window, expected):
    """None when the two are the same pixels; else a sentence on the first pixel that differs,
    with the cell it lies in when `expected` is a scaled screen."""
    if (window.width, window.height) != (expected.width, expected.height):
        return f"the window is {window.width}x{window.height}, the picture {expected.width}x{expected.height}"
    if window.rgb == expected.rgb:
        return None
    scale = expected.width // 640 or 1
    for at in range(0, len(window.rgb), 3):
        if window.rgb[at:at + 3] != expected.rgb[at:at + 3]:
            x, y = (at // 3) % window.width, (at // 3) // window.width
            return (f"window pixel {x},{y} (cell {x // scale // 8 + 1},{y // scale // 16 + 1}) is "
                    f"{tuple(window.rgb[at:at + 3])}, the picture's {tuple(expected.rgb[at:at + 3])}")
    return None
