"""An executable model of pelnoro, written for checking the built program.

Everything here is exact integer arithmetic: a Real48 is a tuple
(e, s, m) of its exponent byte, its sign bit and its 40-bit significand
with the leading 1 (zero is (0, 0, 0)).  No Python float is ever used.

The whole program is modelled by run(args): the error lines it writes after
the banner, the speaker calls it makes with their emulated times, and how it
ends (exit code 0, or a run-time error with its number and the place it
was raised).
"""

ZERO = (0, 0, 0)
TWO39 = 1 << 39
TWO40 = 1 << 40
TWO47 = 1 << 47
TWO48 = 1 << 48


class RunError(Exception):
    """A run-time error stop: code is the error number, site names the call."""

    def __init__(self, code, site=None):
        super().__init__(code, site)
        self.code = code
        self.site = site


# ---------------------------------------------------------------- bytes


def from_bytes(b):
    """Six bytes in storage order (exponent byte first) to a Real48."""
    if isinstance(b, str):
        b = bytes.fromhex(b)
    assert len(b) == 6
    e = b[0]
    if e == 0:
        return ZERO
    f = b[1] | b[2] << 8 | b[3] << 16 | b[4] << 24 | (b[5] & 0x7F) << 32
    return (e, b[5] >> 7, TWO39 + f)


def to_bytes(x):
    e, s, m = x
    if e == 0:
        return bytes(6)
    f = m - TWO39
    assert 0 <= f < TWO39
    return bytes([e, f & 0xFF, f >> 8 & 0xFF, f >> 16 & 0xFF, f >> 24 & 0xFF,
                  (f >> 32 & 0x7F) | (s << 7)])


def hexb(x):
    return " ".join("%02X" % c for c in to_bytes(x))


# ---------------------------------------------------------------- arithmetic


def _round(E, W):
    """The shared rounding step: normalised 48-bit W to (E, m)."""
    W += 128
    if W >= TWO48:
        W = TWO47
        E += 1
    return E, W >> 8


def real_add(x, y, site=None):
    ex, sx, mx = x
    ey, sy, my = y
    if ey == 0:
        return x
    if ex == 0:
        return y
    if ex > ey:
        (eL, sL, mL), (eS, sS, mS) = x, y
    else:
        (eL, sL, mL), (eS, sS, mS) = y, x
    d = eL - eS
    if d >= 41:
        return (eL, sL, mL)
    WL = mL << 8
    WS = (mS << 8) >> d
    E = eL
    if sS == sL:
        W = WL + WS
        sign = sL
        if W >= TWO48:
            W >>= 1
            E += 1
            if E == 256:
                raise RunError(205, site)
    else:
        W = WS - WL
        sign = sS
        if W < 0:
            W = -W
            sign = sL
        if W == 0:
            return ZERO
        while not (W >> 47) & 1:
            W <<= 1
            E -= 1
            if E == 0:
                return ZERO
    E, m = _round(E, W)
    if E == 256:
        raise RunError(205, site)
    return (E, sign, m)


def real_sub(x, y, site=None):
    ey, sy, my = y
    return real_add(x, (ey, sy ^ 1, my), site)


def real_mul(x, y, site=None):
    ex, sx, mx = x
    ey, sy, my = y
    if ex == 0 or ey == 0:
        return ZERO
    sign = sx ^ sy
    P = mx * my
    if P >= 1 << 79:
        m = (P + TWO39) >> 40
        E = ex + ey - 128
    else:
        m = (P + (1 << 38)) >> 39
        E = ex + ey - 129
    if m >= TWO40:
        m = TWO39
        E += 1
    if E <= 0:
        return ZERO
    if E >= 256:
        raise RunError(205, site)
    return (E, sign, m)


def real_div(x, y, site=None):
    ex, sx, mx = x
    ey, sy, my = y
    if ey == 0:
        raise RunError(200, site)
    if ex == 0:
        return ZERO
    sign = sx ^ sy
    Q = (mx << 41) // my
    if Q >= 1 << 41:
        m = (Q + 2) >> 2
        E = ex - ey + 129
    else:
        m = (Q + 1) >> 1
        E = ex - ey + 128
    assert TWO39 <= m < TWO40
    if E <= 0:
        return ZERO
    if E >= 256:
        raise RunError(205, site)
    return (E, sign, m)


def real_compare(x, y):
    """-1, 0 or 1 as x is less than, equal to or greater than y."""
    ex, sx, mx = x
    ey, sy, my = y
    if sx != sy:
        return -1 if sx == 1 else 1
    if ex != ey:
        r = -1 if ex < ey else 1
    elif ex == 0:
        return 0
    elif mx != my:
        r = -1 if mx < my else 1
    else:
        r = 0
    return -r if sx == 1 else r


def real_negate(x):
    e, s, m = x
    if e == 0:
        return x
    return (e, s ^ 1, m)


def real_from_int(n):
    if n == 0:
        return ZERO
    s = 1 if n < 0 else 0
    k = -n if n < 0 else n
    b = k.bit_length()
    return (128 + b, s, k << (40 - b))


def trunc_real(x, site=None):
    e, s, m = x
    if e > 160:
        raise RunError(207, site)
    if e <= 128:
        return 0
    k = m >> (168 - e)
    if s == 0:
        if k >= 1 << 31:
            raise RunError(207, site)
        return k
    if k > 1 << 31:
        raise RunError(207, site)
    return -k


def int32_divmod(n, d, site=None):
    if d == 0:
        raise RunError(200, site)
    q = abs(n) // abs(d)
    if (n < 0) != (d < 0):
        q = -q
    return q, n - q * d


def to_s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def to_s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v


# ---------------------------------------------------------------- arctan

ONE = from_bytes("810000000000")
P_HALF_PI = from_bytes("8121A2DA0F49")
G_LIMIT = from_bytes("7E4A8EE96F0C")
ATAN_ROWS = [
    (from_bytes("7FE7CFCC1354"), from_bytes("7FF6F4A23009"), from_bytes("7F6AC1910A06")),
    (from_bytes("80B59E8A6F44"), from_bytes("80822C3ACD13"), from_bytes("806AC1910A06")),
    (None, from_bytes("810000000000"), from_bytes("8021A2DA0F49")),
]
ATAN_COEF = [from_bytes(h) for h in
             ("7DE8A28B2EBA", "7D8EE3388E63", "7E4992244992", "7ECDCCCCCC4C", "7FABAAAAAAAA")]


def arctan_series(u):
    z = real_mul(u, u)
    h = real_mul(ATAN_COEF[0], z)
    for c in ATAN_COEF[1:]:
        h = real_add(h, c)
        h = real_mul(h, z)
    h = real_add(h, ONE)
    return real_mul(h, u)


def arctan(x):
    e, s, m = x
    if e == 0:
        return x
    neg = s == 1
    a = (e, 0, m)
    recip = False
    if real_compare(a, ONE) >= 0:
        a = real_div(ONE, a)
        recip = True
    if real_compare(a, G_LIMIT) < 0:
        y = arctan_series(a)
    else:
        for limit, C, A in ATAN_ROWS:
            if limit is None or real_compare(a, limit) < 0:
                break
        num = real_sub(a, C)
        den = real_add(real_mul(a, C), ONE)
        u = real_div(num, den)
        y = real_add(arctan_series(u), A)
    if recip:
        y = real_sub(P_HALF_PI, y)
    if neg:
        y = real_negate(y)
    return y


# ---------------------------------------------------------------- text

TEN = from_bytes("840000000020")
POW10_TABLE = [from_bytes(h) for h in (
    "810000000000", "8E000000401C", "9B000020BC3E", "A80010A5D468", "B604BFC91B0E",
    "C3ACC5EB782D", "D0CDCE1BC253", "DEF978393F01", "EB2BA8ADC51D", "F8C97BCE9740")]


def pow10(e):
    assert 0 <= e <= 38
    v = POW10_TABLE[e // 4]
    for _ in range(e % 4):
        v = real_mul(v, TEN)
    return v


class ParseFail(Exception):
    def __init__(self, pos):
        super().__init__(pos)
        self.pos = pos


def _hexdigit(c):
    if 0x30 <= c <= 0x39:
        return c - 0x30
    if 0x41 <= c <= 0x46:
        return c - 0x41 + 10
    if 0x61 <= c <= 0x66:
        return c - 0x61 + 10
    return None


def _isdigit(c):
    return 0x30 <= c <= 0x39


def read_int32(t, p):
    """Reads from 1-based position p; returns (value, next position)."""
    n = len(t)
    if p > n:
        raise ParseFail(p)
    neg = False
    if t[p - 1] in b"+-":
        neg = t[p - 1] == 0x2D
        p += 1
        if p > n:
            raise ParseFail(n + 1)
    if t[p - 1] == 0x24:  # '$'
        p += 1
        if p > n or _hexdigit(t[p - 1]) is None:
            raise ParseFail(p)
        v = 0
        while p <= n and _hexdigit(t[p - 1]) is not None:
            if v >= 1 << 28:
                raise ParseFail(p)
            v = v * 16 + _hexdigit(t[p - 1])
            p += 1
        if neg:
            v = -v
        return to_s32(v), p
    if p > n or not _isdigit(t[p - 1]):
        raise ParseFail(p)
    v = 0
    while p <= n and _isdigit(t[p - 1]):
        if v >= 1 << 28:
            raise ParseFail(p)
        v = v * 10 + (t[p - 1] - 0x30)
        p += 1
    if neg:
        v = -v
    if not -(1 << 31) <= v <= (1 << 31) - 1:
        raise ParseFail(p)
    return v, p


def parse_int(t):
    """Returns (code, value)."""
    p = 1
    n = len(t)
    while p <= n and t[p - 1] == 0x20:
        p += 1
    try:
        v, p = read_int32(t, p)
    except ParseFail as f:
        return f.pos, 0
    if p <= n:
        return p, 0
    return 0, v


def parse_real(t):
    """Returns (code, Real48)."""
    try:
        return 0, _parse_real(t)
    except ParseFail as f:
        return f.pos, ZERO


def _digits(t, p, acc):
    n = len(t)
    count = 0
    while p <= n and _isdigit(t[p - 1]):
        d = t[p - 1] - 0x30
        p += 1
        try:
            acc = real_add(real_mul(acc, TEN), real_from_int(d))
        except RunError:
            raise ParseFail(p)
        count += 1
    return acc, p, count


def _parse_real(t):
    n = len(t)
    p = 1
    while p <= n and t[p - 1] == 0x20:
        p += 1
    if p > n:
        raise ParseFail(n + 1)
    first = t[p - 1]
    if first in b"+-":
        p += 1
    acc, p, idigits = _digits(t, p, ZERO)
    if idigits == 0:
        if p > n:
            raise ParseFail(n + 1)
        if t[p - 1] != 0x2E:
            raise ParseFail(p)
    f = 0
    if p <= n and t[p - 1] == 0x2E:
        p += 1
        acc, p, f = _digits(t, p, acc)
    x = 0
    if p <= n and t[p - 1] in b"Ee":
        x, p = read_int32(t, p + 1)
        if not -63 <= x <= 63:
            raise ParseFail(p)
    E = x - f
    if E > 38 or E < -74:
        raise ParseFail(p)
    if E >= 0:
        try:
            r = real_mul(acc, pow10(E))
        except RunError:
            raise ParseFail(p)
    elif E >= -36:
        r = real_div(acc, pow10(-E))
    else:
        r = real_div(real_div(acc, POW10_TABLE[9]), pow10(-E - 36))
    if r[0] != 0 and first == 0x2D:
        r = (r[0], 1, r[2])
    if p <= n:
        raise ParseFail(p)
    return r


def param_str(tail, k):
    """The k-th (k >= 1) argument of a command tail (bytes)."""
    i = 0
    n = len(tail)
    count = 0
    while True:
        while i < n and tail[i] <= 0x20:
            i += 1
        j = i
        while j < n and tail[j] > 0x20:
            j += 1
        if j == i:
            return b""
        count += 1
        if count == k:
            return tail[i:j]
        i = j


MAX_ARG = 255


def convert_real(text):
    if len(text) > MAX_ARG:
        return 1, ZERO
    return parse_real(text)


def convert_int(text):
    if len(text) > MAX_ARG:
        return 1, 0
    return parse_int(text)


# ---------------------------------------------------------------- sequence

MILLION = from_bytes("940000002474")


def bound_r(v, m):
    """The grid integer R of Bound(v, m): the result is R / 1000000."""
    M = trunc_real(real_mul(m, MILLION, "bound.M.mul"), "bound.M.trunc")
    if real_compare(v, ZERO) < 0:
        K = trunc_real(real_mul(real_negate(v), MILLION, "bound.neg.mul"), "bound.neg.trunc")
        R = int32_divmod(K, M, "bound.neg.rem")[1]
        return to_s32(-R)
    K = trunc_real(real_mul(v, MILLION, "bound.pos.mul"), "bound.pos.trunc")
    return int32_divmod(K, M, "bound.pos.rem")[1]


def bound(v, m):
    return real_div(real_from_int(bound_r(v, m)), MILLION, "bound.div")


def generate_sequence(GT, a, b, c, n, m):
    if n < 3:
        return
    for x in range(3, n + 1):
        tc = real_mul(GT[x - 1], c, "gen.mul_c")
        tb = real_mul(GT[x - 2], b, "gen.mul_b")
        ta = real_mul(GT[x - 3], a, "gen.mul_a")
        s = real_add(real_add(ta, tb, "gen.add_ab"), tc, "gen.add_c")
        GT.append(bound(s, m))


# ---------------------------------------------------------------- player

R50 = real_from_int(50)
R250 = real_from_int(250)
R300 = real_from_int(300)


def tone_frequency(v, mode=""):
    p = real_mul(v, R50, "freq.mul" + mode)
    T = trunc_real(p, "freq.trunc" + mode)
    return (T + 520) & 0xFFFF


def tone_length(v_next, v):
    s = real_add(v_next, v, "len.add")
    w = arctan(s)
    q = real_div(real_mul(w, R250, "len.mul"), P_HALF_PI, "len.div")
    d = real_sub(R300, q, "len.sub")
    return trunc_real(d, "len.trunc") & 0xFFFF


def play_sequence(GT, n, l, trace):
    """Appends (ms, 'tone', hz) and (ms, 'off') to trace."""
    t = 0
    if l == 0:
        for i in range(0, n + 1):
            hz = tone_frequency(GT[i], ".u")
            trace.append("%d tone %d" % (t, hz))
            t += 150
            trace.append("%d off" % t)
    else:
        for i in range(0, n):
            hz = tone_frequency(GT[i], ".a")
            trace.append("%d tone %d" % (t, hz))
            t += tone_length(GT[i + 1], GT[i])
            trace.append("%d off" % t)


# ---------------------------------------------------------------- program

REAL_ARGS = {1: "a", 2: "b", 3: "c", 4: "x0", 5: "x1", 6: "x2", 8: "m"}


class Outcome:
    def __init__(self):
        self.errors = []      # error lines after the banner
        self.trace = []       # trace lines
        self.code = 0         # exit code
        self.site = None      # where a run-time error was raised

    def __repr__(self):
        return "Outcome(code=%d site=%s errors=%r tones=%d)" % (
            self.code, self.site, self.errors, len(self.trace) // 2)


def run(args):
    """Models a whole run of the program with args (a list of bytes)."""
    tail = b" ".join(args)
    out = Outcome()
    vals = {}
    for k in range(1, 10):
        text = param_str(tail, k)
        if k in REAL_ARGS:
            code, v = convert_real(text)
            vals[REAL_ARGS[k]] = v
            if code != 0:
                out.errors.append("ERROR: %s should be a real number" % REAL_ARGS[k])
        elif k == 7:
            code, v = convert_int(text)
            n = to_s16(v)
            if code != 0 or n < 0 or n > 10000:
                out.errors.append("ERROR: n should be a positive integer < 10000")
        else:
            code, v = convert_int(text)
            l = to_s16(v)
            if code != 0:
                out.errors.append("ERROR: l should be an integer")
    if n > 10000:
        return out
    GT = [vals["x0"], vals["x1"], vals["x2"]]
    try:
        generate_sequence(GT, vals["a"], vals["b"], vals["c"], n, vals["m"])
        play_sequence(GT, n, l, out.trace)
    except RunError as e:
        out.code = e.code & 0xFF
        out.site = e.site
    return out
