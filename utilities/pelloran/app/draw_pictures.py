"""Draws Pelloran's tray pictures as SVG files into res/: the still icon of
each scheme (IDI_TRAYICON0-4), the frames of each scheme's check and new-mail
animations (by number) and the About icon. Run it again after changing a
drawing: python3 draw_pictures.py"""

import colorsys
import math
import os

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "res")
# name, check first..last, new-mail first..last
SCHEMES = [("envelope", 104, 116, 117, 162), ("flag", 217, 228, 163, 179),
           ("smiley", 229, 239, 180, 216), ("nature", 300, 329, 330, 442),
           ("colours", 241, 249, 250, 299)]


def svg(body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" '
            'viewBox="0 0 32 32">%s</svg>' % body)


def envelope(t, mail):
    body = ('<rect x="3" y="8" width="26" height="17" rx="1.5" fill="#f4f1e0" '
            'stroke="#4a4a58" stroke-width="1.5"/>')
    if mail:
        lift = 8 - 7 * abs(math.sin(t * math.pi))
        body += ('<path d="M3 9 L16 %.1f L29 9" fill="#e8e2c4" stroke="#4a4a58" '
                 'stroke-width="1.5"/>' % lift)
        r = 3 + 2 * abs(math.sin(t * 2 * math.pi))
        body += '<circle cx="25" cy="7" r="%.1f" fill="#d42020" stroke="#fff"/>' % r
    else:
        body += '<path d="M3 9 L16 18 L29 9" fill="none" stroke="#4a4a58" stroke-width="1.5"/>'
        x = 5 + 22 * t
        body += '<circle cx="%.1f" cy="28.5" r="2" fill="#2a6ad4"/>' % x
    return body


def flag(t, mail):
    colour = "#d42020" if mail else "#2a6ad4"
    a = 3 * math.sin(t * 2 * math.pi)
    b = 3 * math.sin(t * 2 * math.pi + math.pi)
    return ('<rect x="5" y="3" width="2" height="27" fill="#6b4a2a"/>'
            '<path d="M7 5 C12 %.1f 17 %.1f 27 5 L27 18 C17 %.1f 12 %.1f 7 18 Z" fill="%s" '
            'stroke="#333" stroke-width="0.8"/>' % (5 + a, 5 + b, 18 + b, 18 + a, colour))


def smiley(t, mail):
    face = "#ffd21f" if mail else "#f0e6a0"
    smile = 22 + (4 * math.sin(t * math.pi) if mail else 0)
    eye = 1.6 if not mail or int(t * 8) % 4 else 0.4
    blink = ('<ellipse cx="11.5" cy="12" rx="1.6" ry="%.1f" fill="#333"/>'
             '<ellipse cx="20.5" cy="12" rx="1.6" ry="%.1f" fill="#333"/>' % (eye, eye))
    tilt = "" if mail else ' transform="rotate(%.1f 16 16)"' % (20 * math.sin(t * 2 * math.pi))
    return ('<g%s><circle cx="16" cy="16" r="13" fill="%s" stroke="#8a6d00" stroke-width="1.5"/>%s'
            '<path d="M9 19 Q16 %.1f 23 19" fill="none" stroke="#333" stroke-width="1.8"/></g>'
            % (tilt, face, blink, smile))


def nature(t, mail):
    angle = math.pi * (1 - t)
    sx, sy = 16 + 12 * math.cos(angle), 20 - 14 * math.sin(angle)
    sky = "#9fd0ff" if not mail else "#ffd9a0"
    body = ('<rect x="1" y="1" width="30" height="30" rx="3" fill="%s"/>' % sky +
            '<circle cx="%.1f" cy="%.1f" r="3.5" fill="#ffb000"/>' % (sx, sy) +
            '<rect x="1" y="22" width="30" height="9" fill="#3c9a3c"/>')
    if mail:
        grow = 4 + 8 * t
        body += ('<rect x="15" y="%.1f" width="2" height="%.1f" fill="#6b4a2a"/>'
                 '<circle cx="16" cy="%.1f" r="%.1f" fill="#1f7a1f"/>'
                 % (23 - grow, grow, 23 - grow, 2 + grow / 3))
    return body


def hsl(hue, saturation, lightness):
    """A hue (degrees) as #rrggbb; the SVG renderer knows no hsl()."""
    r, g, b = colorsys.hls_to_rgb(hue / 360.0, lightness, saturation)
    return "#%02x%02x%02x" % (int(r * 255), int(g * 255), int(b * 255))


def colours(t, mail):
    hue = int(360 * t)
    inner = hsl((hue + 180) % 360, 0.9, 0.55)
    ring = hsl(hue, 0.9, 0.5)
    size = 12 if not mail else 9 + 4 * abs(math.sin(t * 4 * math.pi))
    return ('<circle cx="16" cy="16" r="14" fill="%s" stroke="#333"/>'
            '<circle cx="16" cy="16" r="%.1f" fill="%s"/>' % (ring, size / 1.6, inner))


DRAW = {"envelope": envelope, "flag": flag, "smiley": smiley, "nature": nature,
        "colours": colours}


def write(name, body):
    with open(os.path.join(HERE, name), "w") as f:
        f.write(svg(body) + "\n")


def main():
    os.makedirs(HERE, exist_ok=True)
    for old in os.listdir(HERE):
        if old.endswith(".svg"):
            os.remove(os.path.join(HERE, old))
    for number, (name, c0, c1, n0, n1) in enumerate(SCHEMES):
        draw = DRAW[name]
        write("IDI_TRAYICON%d.svg" % number, draw(0.0, False))
        for first, last, mail in ((c0, c1, False), (n0, n1, True)):
            count = last - first + 1
            for k in range(count):
                write("%d_%s.svg" % (first + k, name), draw(k / count, mail))
    write("IDR_MAINFRAME.svg", envelope(0.25, True))


if __name__ == "__main__":
    main()
