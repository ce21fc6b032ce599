#!/usr/bin/python3
"""Draws the launcher's artwork: ui/assets/background.jpg (1520 x 829, a moonlit
snowy mountain landscape) and ui/assets/emblem.png (256 x 256 crest with the
wordmark). A developer step; the outputs are committed and the build does not
run this. Needs Debian's python3-pil and python3-numpy (hence /usr/bin/python3).
The drawing is seeded, so running it again gives the same pictures."""
import math
import pathlib

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

ROOT = pathlib.Path(__file__).resolve().parent.parent
ASSETS = ROOT / "ui" / "assets"
W, H = 1520, 829
MOON = (1150.0, 205.0, 46.0)  # centre x, centre y, radius
rng = np.random.default_rng(3310)


def hex_rgb(h: str) -> np.ndarray:
    return np.array([int(h[i:i + 2], 16) for i in (1, 3, 5)], dtype=np.float32)


def blend(base: np.ndarray, colour, alpha) -> np.ndarray:
    """base * (1 - alpha) + colour * alpha; alpha is a scalar or an H x W mask."""
    a = np.asarray(alpha, dtype=np.float32)
    if a.ndim == 2:
        a = a[..., None]
    return base * (1 - a) + np.asarray(colour, dtype=np.float32) * a


def smooth_noise_1d(n: int, octaves: int, base_period: float, seed_rng) -> np.ndarray:
    """Fractal 1-D value noise in [-1, 1] (roughly), n samples."""
    x = np.arange(n, dtype=np.float32)
    out = np.zeros(n, dtype=np.float32)
    amp, period, total = 1.0, base_period, 0.0
    for _ in range(octaves):
        k = int(n / period) + 3
        knots = seed_rng.uniform(-1, 1, k)
        t = x / period
        i = np.floor(t).astype(int)
        f = t - i
        f = f * f * (3 - 2 * f)
        out += amp * (knots[i] * (1 - f) + knots[i + 1] * f)
        total += amp
        amp *= 0.5
        period /= 2.1
    return out / total


def noise_2d(h: int, w: int, scale: float, seed_rng) -> np.ndarray:
    """Smooth 2-D noise in [0, 1]: random grid scaled up bicubically."""
    gh, gw = max(2, int(h / scale) + 2), max(2, int(w / scale) + 2)
    grid = Image.fromarray((seed_rng.random((gh, gw)) * 255).astype(np.uint8))
    return np.asarray(grid.resize((w, h), Image.BICUBIC), dtype=np.float32) / 255.0


def fractal_2d(h: int, w: int, scale: float, octaves: int, seed_rng) -> np.ndarray:
    out = np.zeros((h, w), dtype=np.float32)
    amp, total = 1.0, 0.0
    for _ in range(octaves):
        out += amp * noise_2d(h, w, scale, seed_rng)
        total += amp
        amp *= 0.5
        scale /= 2.0
    return out / total


def gaussian_blur(mask: np.ndarray, radius: float) -> np.ndarray:
    img = Image.fromarray(np.clip(mask * 255, 0, 255).astype(np.uint8))
    return np.asarray(img.filter(ImageFilter.GaussianBlur(radius)), dtype=np.float32) / 255.0


def sky(yy: np.ndarray, xx: np.ndarray) -> np.ndarray:
    t = np.clip(yy / 560.0, 0, 1)[..., None]
    top, mid, low = hex_rgb("#03070f"), hex_rgb("#0b1a31"), hex_rgb("#24466b")
    img = np.where(t < 0.6, top + (mid - top) * (t / 0.6), mid + (low - mid) * ((t - 0.6) / 0.4))
    # Moon glow: a wide soft halo and a tighter bright one.
    mx, my, mr = MOON
    d = np.hypot(xx - mx, yy - my)
    img = blend(img, hex_rgb("#5f8fbf"), 0.55 * np.exp(-(d / 330.0) ** 2))
    img = blend(img, hex_rgb("#a8cdea"), 0.45 * np.exp(-(d / 110.0) ** 2))
    # A faint band of the galaxy crossing the sky on the left.
    band = np.exp(-(((yy - 0.35 * xx) - 40) / 120.0) ** 2) * (xx < 900)
    band *= fractal_2d(H, W, 90, 4, rng)
    img = blend(img, hex_rgb("#4a6a96"), 0.22 * band * np.clip(1 - yy / 600, 0, 1))
    return img


def stars(img: np.ndarray) -> np.ndarray:
    layer = np.zeros((H, W), dtype=np.float32)
    n = 1500
    xs = rng.integers(0, W, n)
    ys = (rng.random(n) ** 1.6 * 620).astype(int)
    bright = rng.random(n) ** 3.2
    for x, y, b in zip(xs, ys, bright):
        d = math.hypot(x - MOON[0], y - MOON[1])
        if d < MOON[2] * 3.2:
            continue
        layer[y, x] = max(layer[y, x], 0.25 + 0.75 * b)
    glow = gaussian_blur(layer, 1.6) * 2.2
    img = blend(img, hex_rgb("#dbeafe"), np.clip(layer + glow, 0, 1) * 0.9)
    # A few big stars with a soft cross.
    big = Image.new("L", (W, H), 0)
    draw = ImageDraw.Draw(big)
    for _ in range(16):
        x, y = int(rng.integers(40, W - 40)), int(rng.random() ** 1.3 * 440)
        if math.hypot(x - MOON[0], y - MOON[1]) < 200:
            continue
        s = int(rng.integers(5, 11))
        draw.line([(x - s, y), (x + s, y)], fill=120)
        draw.line([(x, y - s), (x, y + s)], fill=120)
        draw.ellipse([x - 1.5, y - 1.5, x + 1.5, y + 1.5], fill=255)
    bigm = np.asarray(big.filter(ImageFilter.GaussianBlur(0.8)), dtype=np.float32) / 255.0
    return blend(img, hex_rgb("#eaf4ff"), bigm)


def moon(img: np.ndarray, yy: np.ndarray, xx: np.ndarray) -> np.ndarray:
    mx, my, mr = MOON
    d = np.hypot(xx - mx, yy - my)
    disc = np.clip(mr - d + 0.5, 0, 1)  # antialiased edge
    # Maria: soft darker patches, and a slight limb darkening.
    maria = fractal_2d(H, W, 22, 3, rng)
    shade = 0.86 + 0.14 * np.sqrt(np.clip(1 - (d / mr) ** 2, 0, 1))
    tone = np.clip(shade - 0.22 * np.clip(maria - 0.45, 0, 1) * 2.2, 0, 1)
    colour = hex_rgb("#f1f6fb")[None, None, :] * tone[..., None]
    return img * (1 - disc[..., None]) + colour * disc[..., None]


def clouds(img: np.ndarray, yy: np.ndarray, xx: np.ndarray) -> np.ndarray:
    n = fractal_2d(H // 4, W // 2, 40, 5, rng)
    n = np.asarray(Image.fromarray((n * 255).astype(np.uint8)).resize((W, H), Image.BICUBIC),
                   dtype=np.float32) / 255.0
    streak = np.clip((n - 0.52) * 3.0, 0, 1)
    band = np.exp(-((yy - 300) / 90.0) ** 2) + 0.6 * np.exp(-((yy - 120) / 50.0) ** 2)
    lit = np.exp(-(np.hypot(xx - MOON[0], yy - MOON[1]) / 420.0) ** 2)
    colour = hex_rgb("#27466c") * (1 - lit[..., None]) + hex_rgb("#9fc2e2") * lit[..., None]
    return blend(img, colour, np.clip(streak * band * (0.35 + 0.4 * lit), 0, 0.7))


def ridge_line(base_y: float, peaks, rough: float, seed_rng):
    """A mountain skyline: jagged peaks (x, height, half-width) over rough noise.
    Returns the skyline and, per column, the x of the peak that forms it."""
    x = np.arange(W, dtype=np.float32)
    y = np.full(W, base_y, dtype=np.float32)
    owner = np.full(W, -1e4, dtype=np.float32)
    for px, ph, pw in peaks:
        t = (x - px) / pw
        # Slightly concave flanks, a steeper side away from the moon.
        t = np.where(t < 0, -t * 1.12, t * 0.92)
        profile = np.clip(1 - t, 0, 1) ** 1.3
        cand = base_y - ph * profile
        owner = np.where(cand < y, px, owner)
        y = np.minimum(y, cand)
    jag = smooth_noise_1d(W, 8, 190, seed_rng)
    fine = smooth_noise_1d(W, 5, 24, seed_rng)
    height = np.clip((base_y - y) / 120.0, 0.2, 1.5)
    y += rough * jag + rough * 0.35 * fine * height
    return y, owner


def mountain_layer(img, yy, xx, ridge, body_dark, body_lit, snow_dark, snow_lit, snow_depth, haze, fog_col):
    """Fills under the skyline: rock and snow streaked along the fall lines,
    faces towards the moon (right) lit, the others in shadow."""
    line, owner = ridge
    below = np.clip(yy - line[None, :], 0, None)
    inside = np.clip(yy - line[None, :] + 0.5, 0, 1)
    side = np.where(xx[0] >= owner, 1.0, -1.0)[None, :]
    # Coordinates along which gullies and spurs run: outwards and down from each peak.
    u = xx - side * below * 0.75
    g = np.interp(u, np.arange(-2 * W, 3 * W), np.tile(smooth_noise_1d(W, 6, 70, rng), 5))
    g2 = np.interp(u * 1.9 + 37, np.arange(-4 * W, 6 * W), np.tile(smooth_noise_1d(W, 4, 40, rng), 10))
    ridges = 0.65 * g + 0.35 * g2
    dg = np.gradient(ridges, axis=1)
    variation = fractal_2d(H, W, 40, 4, rng)
    light = 0.42 + 0.4 * side + 6.0 * dg * side + 0.15 * (variation - 0.5)
    light = np.clip(light, 0, 1)
    # Snow: thick near the crest, thinning into streaks on the spurs further down.
    snow_line = snow_depth * (0.45 + 0.9 * (ridges * 0.5 + 0.5)) * (0.7 + 0.6 * variation)
    snow = np.clip((snow_line - below) / 14.0, 0, 1)
    body = blend(np.broadcast_to(body_dark, img.shape).copy(), body_lit, light * 0.9)
    snowc = blend(np.broadcast_to(snow_dark, img.shape).copy(), snow_lit, light ** 1.4)
    colour = blend(body, snowc, snow)
    base_fade = np.clip((below - 50) / 240.0, 0, 1)
    colour = blend(colour, fog_col, np.clip(haze + 0.55 * base_fade, 0, 0.9))
    return blend(img, colour, inside)


def fog(img, yy, y0, thickness, colour, strength):
    band = np.exp(-((yy - y0) / thickness) ** 2)
    wisp = fractal_2d(H, W, 120, 4, rng)
    return blend(img, colour, np.clip(band * strength * (0.6 + 0.7 * wisp), 0, 1))


def pines(img: np.ndarray, spots, colour, snow_colour) -> np.ndarray:
    """Dark fir silhouettes with snow on their branches' moonward edges."""
    mask = Image.new("L", (W * 2, H * 2), 0)
    snow = Image.new("L", (W * 2, H * 2), 0)
    dm, ds = ImageDraw.Draw(mask), ImageDraw.Draw(snow)
    for x0, y0, height in spots:
        x0, y0, height = x0 * 2, y0 * 2, height * 2
        tiers = 7
        for k in range(tiers):
            ty = y0 - height + height * (k / tiers) * 0.92
            half = height * (0.09 + 0.26 * (k + 1) / tiers)
            by = ty + height * 0.26
            dm.polygon([(x0, ty), (x0 - half, by), (x0 + half, by)], fill=255)
            ds.polygon([(x0 + 1, ty + 3), (x0 + half * 0.95, by - 2), (x0 + half * 0.55, by - 6)], fill=150)
        dm.rectangle([x0 - height * 0.02, y0 - height * 0.1, x0 + height * 0.02, y0], fill=255)
    m = np.asarray(mask.resize((W, H), Image.LANCZOS), dtype=np.float32) / 255.0
    s = np.asarray(snow.resize((W, H), Image.LANCZOS), dtype=np.float32) / 255.0
    img = blend(img, colour, m)
    return blend(img, snow_colour, s * m * 0.55)


def ground(img, yy, xx):
    """Snowfield in the foreground with a soft moonlit sheen and drifts."""
    edge = 700 + 22 * smooth_noise_1d(W, 5, 300, rng) - 30 * np.exp(-((np.arange(W) - 1150) / 380.0) ** 2)
    below = yy - edge[None, :]
    inside = np.clip(below + 0.5, 0, 1)
    drift = fractal_2d(H, W, 60, 4, rng)
    t = np.clip(below / 130.0, 0, 1)
    base = blend(np.broadcast_to(hex_rgb("#5c7fa6"), img.shape).copy(), hex_rgb("#1d3452"), t)
    sheen = np.exp(-((xx - MOON[0]) / 260.0) ** 2) * np.exp(-np.clip(below, 0, None) / 60.0)
    base = blend(base, hex_rgb("#a9c8e6"), np.clip(sheen * 0.6, 0, 1))
    base = blend(base, hex_rgb("#0f1f35"), np.clip((drift - 0.5) * 0.9, 0, 0.4))
    return blend(img, base, inside)


def snowfall(img: np.ndarray) -> np.ndarray:
    layer = Image.new("L", (W, H), 0)
    draw = ImageDraw.Draw(layer)
    for _ in range(520):
        x, y = rng.uniform(0, W), rng.uniform(0, H)
        r = rng.choice([0.6, 0.9, 1.3, 2.0], p=[0.45, 0.3, 0.18, 0.07])
        a = int(rng.uniform(90, 230))
        draw.ellipse([x - r, y - r, x + r, y + r], fill=a)
    m = np.asarray(layer.filter(ImageFilter.GaussianBlur(0.7)), dtype=np.float32) / 255.0
    return blend(img, hex_rgb("#e6f0fb"), m * 0.75)


def vignette(img, yy, xx):
    d = np.hypot((xx - W / 2) / (W / 2), (yy - H / 2) / (H / 2))
    return blend(img, hex_rgb("#01040a"), np.clip((d - 0.7) * 0.6, 0, 0.45))


def background() -> None:
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float32)
    img = sky(yy, xx)
    img = stars(img)
    img = clouds(img, yy, xx)
    img = moon(img, yy, xx)

    far = ridge_line(560, [(140, 190, 260), (430, 150, 210), (700, 250, 300), (980, 180, 240),
                           (1290, 230, 280), (1500, 160, 220)], 28, rng)
    img = mountain_layer(img, yy, xx, far, hex_rgb("#1b3250"), hex_rgb("#2c4c72"), hex_rgb("#5d82aa"),
                         hex_rgb("#b6d2ec"), 130, 0.5, hex_rgb("#2a4a70"))
    img = fog(img, yy, 560, 50, hex_rgb("#35577f"), 0.5)
    mid = ridge_line(640, [(60, 150, 200), (330, 230, 260), (620, 130, 200), (880, 200, 250),
                           (1180, 120, 210), (1420, 210, 240)], 24, rng)
    img = mountain_layer(img, yy, xx, mid, hex_rgb("#0f2036"), hex_rgb("#1c3554"), hex_rgb("#3f6288"),
                         hex_rgb("#a4c4e2"), 110, 0.12, hex_rgb("#1f3a5c"))
    img = fog(img, yy, 650, 40, hex_rgb("#2a4a70"), 0.45)
    near = ridge_line(735, [(-40, 210, 300), (250, 110, 200), (1330, 170, 260), (1600, 250, 300)], 18, rng)
    img = mountain_layer(img, yy, xx, near, hex_rgb("#08121f"), hex_rgb("#122640"), hex_rgb("#2d4b70"),
                         hex_rgb("#8fb2d6"), 90, 0.0, hex_rgb("#142a45"))
    img = fog(img, yy, 720, 35, hex_rgb("#23405f"), 0.35)
    img = ground(img, yy, xx)

    spots = []
    for x in np.concatenate([rng.uniform(-20, 330, 11), rng.uniform(1230, 1560, 12)]):
        near_edge = min(abs(x - 150), abs(x - 1400))
        spots.append((float(x), float(rng.uniform(745, 830)), float(rng.uniform(90, 175) - 0.1 * near_edge)))
    spots.sort(key=lambda s: s[1])
    img = pines(img, spots, hex_rgb("#050c16"), hex_rgb("#7fa3c8"))
    img = snowfall(img)
    img = vignette(img, yy, xx)
    # A touch of grain hides banding in the dark gradients.
    img += rng.normal(0, 1.2, img.shape).astype(np.float32)
    out = Image.fromarray(np.clip(img, 0, 255).astype(np.uint8), "RGB")
    out.save(ASSETS / "background.jpg", quality=88, optimize=True, progressive=True)


def emblem() -> None:
    S = 1024  # drawn at 4x, then reduced for smooth edges
    accent, strong = (125, 211, 252), (47, 143, 196)
    img = Image.new("RGBA", (S, S), (0, 0, 0, 0))

    def shield(scale: float):
        cx, w, h = S / 2, 700 * scale, 900 * scale
        top = 50 + (900 - h) * 0.45
        pts = []
        for i in range(41):  # upper edge: a gentle double curve
            t = i / 40
            pts.append((cx - w / 2 + w * t, top + 28 * scale * math.sin(math.pi * t * 2) ** 2))
        for i in range(1, 41):  # sides curving to the point
            t = i / 40
            pts.append((cx + w / 2 * (1 - t ** 1.7), top + h * 0.42 + h * 0.58 * t))
        for i in range(1, 40):
            t = 1 - i / 40
            pts.append((cx - w / 2 * (1 - t ** 1.7), top + h * 0.42 + h * 0.58 * t))
        pts.append((cx - w / 2, top + h * 0.42))
        return pts

    # Outer glow.
    glow = Image.new("L", (S, S), 0)
    ImageDraw.Draw(glow).polygon(shield(1.0), fill=160)
    glow = glow.filter(ImageFilter.GaussianBlur(26))
    img.paste(Image.new("RGBA", (S, S), (60, 160, 220, 255)), (0, 0), glow)

    # Shield body: a vertical gradient from deep navy to night blue.
    body_mask = Image.new("L", (S, S), 0)
    ImageDraw.Draw(body_mask).polygon(shield(1.0), fill=255)
    grad = np.zeros((S, S, 4), dtype=np.uint8)
    t = np.linspace(0, 1, S)[:, None]
    grad[..., 0] = (6 + 20 * t).astype(np.uint8)
    grad[..., 1] = (16 + 40 * t).astype(np.uint8)
    grad[..., 2] = (30 + 60 * t).astype(np.uint8)
    grad[..., 3] = 255
    img.paste(Image.fromarray(grad, "RGBA"), (0, 0), body_mask)

    d = ImageDraw.Draw(img)
    d.line(shield(1.0) + [shield(1.0)[0]], fill=accent + (255,), width=22, joint="curve")
    d.line(shield(0.9) + [shield(0.9)[0]], fill=strong + (200,), width=6, joint="curve")

    # Moon and stars in the upper field.
    crescent = Image.new("L", (S, S), 0)
    cd = ImageDraw.Draw(crescent)
    cd.ellipse([600, 190, 710, 300], fill=255)
    cd.ellipse([636, 174, 746, 284], fill=0)
    img.paste(Image.new("RGBA", (S, S), (232, 243, 252, 255)), (0, 0), crescent)
    for sx, sy, r in [(360, 230, 10), (430, 300, 6), (520, 215, 7), (300, 330, 5)]:
        d.polygon([(sx, sy - r * 2.4), (sx + r * 0.6, sy), (sx, sy + r * 2.4), (sx - r * 0.6, sy)], fill=accent + (255,))
        d.polygon([(sx - r * 2.4, sy), (sx, sy - r * 0.6), (sx + r * 2.4, sy), (sx, sy + r * 0.6)], fill=accent + (255,))

    # Twin snowy peaks.
    d.polygon([(230, 640), (420, 360), (520, 470), (600, 330), (800, 640)], fill=(20, 52, 86, 255))
    d.polygon([(420, 360), (372, 428), (408, 418), (436, 446), (470, 414)], fill=(225, 240, 252, 255))
    d.polygon([(600, 330), (548, 404), (586, 392), (612, 420), (652, 392), (690, 410)], fill=(225, 240, 252, 255))
    d.polygon([(600, 330), (690, 410), (800, 640), (650, 640)], fill=(36, 84, 128, 255))

    # Banner with the wordmark across the lower part of the shield.
    by, bh = 640, 140
    d.polygon([(110, by + 20), (190, by), (190, by + bh), (110, by + bh + 20), (150, by + bh / 2 + 10)],
              fill=(24, 92, 138, 255))
    d.polygon([(S - 110, by + 20), (S - 190, by), (S - 190, by + bh), (S - 110, by + bh + 20),
               (S - 150, by + bh / 2 + 10)], fill=(24, 92, 138, 255))
    d.rounded_rectangle([170, by - 10, S - 170, by + bh - 10], radius=14, fill=(8, 22, 38, 255),
                        outline=accent + (255,), width=10)
    font = ImageFont.truetype(str(ASSETS / "fonts" / "Cinzel-Bold.ttf"), 100)
    text = "DUNMARR"
    # Cinzel with a little tracking, centred on the banner.
    widths = [d.textlength(ch, font=font) for ch in text]
    track = 6
    x = S / 2 - (sum(widths) + track * (len(text) - 1)) / 2
    for ch, w_ in zip(text, widths):
        d.text((x, by + bh / 2 - 10), ch, font=font, fill=accent + (255,), anchor="lm",
               stroke_width=3, stroke_fill=(0, 0, 0, 160))
        x += w_ + track

    img.resize((256, 256), Image.LANCZOS).save(ASSETS / "emblem.png", optimize=True)


if __name__ == "__main__":
    ASSETS.mkdir(parents=True, exist_ok=True)
    background()
    emblem()
