#!/usr/bin/env python3
"""Checks the pelnoro model against the known values of the number format,
the arctangent, the conversions, the fold and the tone rules, so that a
fault of the model is not taken for a fault of the program."""

import sys

sys.dont_write_bytecode = True

import pelnoro_model as M  # noqa: E402
from pelnoro_model import from_bytes as B, RunError  # noqa: E402

failures = []


def expect(what, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (what, got, want))


def expect_real(what, got, want_hex):
    expect(what, M.hexb(got), M.hexb(B(want_hex.replace(" ", ""))))


def expect_error(what, fn, code):
    try:
        r = fn()
    except RunError as e:
        expect(what + " error", e.code, code)
        return
    failures.append("%s: got %r, want run-time error %d" % (what, r, code))


def R(n):
    return M.real_from_int(n)


ONE = R(1)
MAXR = B("FFFFFFFFFF7F")
MINR = B("010000000000")
HALF = B("800000000000")


def arithmetic():
    # truncated alignment and the tie of a subtraction
    expect_real("1 - y1", M.real_sub(ONE, B("590100000040")), "80FFFFFFFF7F")
    expect_real("1 - y2", M.real_sub(ONE, B("590000000040")), "80FFFFFFFF7F")
    # tie of a product, both signs
    expect_real("tie mul", M.real_mul(B("810000000040"), B("810300000000")), "810500000040")
    expect_real("tie mul -", M.real_mul(B("8100000000C0"), B("810300000000")), "8105000000C0")
    expect_real("tie mul swapped", M.real_mul(B("810300000000"), B("8100000000C0")), "8105000000C0")
    tenth = M.real_div(ONE, R(10))
    expect_real("1/10", tenth, "7DCDCCCCCC4C")
    expect_real("2/10", M.real_div(R(2), R(10)), "7ECDCCCCCC4C")
    third = M.real_div(ONE, R(3))
    expect_real("1/3", third, "7FABAAAAAA2A")
    expect_real("1/10+2/10", M.real_add(tenth, M.real_div(R(2), R(10))), "7F9A99999919")
    expect_real("1/10*3", M.real_mul(tenth, R(3)), "7F9A99999919")
    expect_real("1/3*3", M.real_mul(third, R(3)), "810000000000")
    expect_real("1-1/3", M.real_sub(ONE, third), "80ABAAAAAA2A")
    expect_real("1e6*1e6", M.real_mul(R(1000000), R(1000000)), "A80010A5D468")
    expect_error("max*2", lambda: M.real_mul(MAXR, R(2)), 205)
    expect_error("max+max", lambda: M.real_add(MAXR, MAXR), 205)
    expect_error("max/0.5", lambda: M.real_div(MAXR, HALF), 205)
    expect_real("min*0.5", M.real_mul(MINR, HALF), "000000000000")
    expect_real("min/2", M.real_div(MINR, R(2)), "000000000000")
    expect_real("min*min", M.real_mul(MINR, MINR), "000000000000")
    expect_real("underflow sub", M.real_sub(B("020000000040"), B("020000000020")), "000000000000")
    expect_real("tiny sub", M.real_sub(B("030000000040"), B("030000000020")), "010000000000")
    five = R(5)
    m5 = R(-5)
    expect_real("x-x", M.real_sub(tenth, tenth), "000000000000")
    expect_real("-5+5", M.real_add(m5, five), "000000000000")
    expect_real("0*-5", M.real_mul(M.ZERO, m5), "000000000000")
    expect_real("0/-5", M.real_div(M.ZERO, m5), "000000000000")
    expect_real("-5+0", M.real_add(m5, M.ZERO), "8300000000A0")
    expect_real("0-5", M.real_sub(M.ZERO, five), "8300000000A0")
    expect_error("5/0", lambda: M.real_div(five, M.ZERO), 200)
    expect_error("0/0", lambda: M.real_div(M.ZERO, M.ZERO), 200)
    expect_real("0/5", M.real_div(M.ZERO, five), "000000000000")
    expect("0 == 0", M.real_compare(M.ZERO, M.ZERO), 0)
    expect("-1 < 0", M.real_compare(R(-1), M.ZERO), -1)
    expect("-2 < -1", M.real_compare(R(-2), R(-1)), -1)
    expect("0 > -1", M.real_compare(M.ZERO, R(-1)), 1)
    expect_real("from 0", R(0), "000000000000")
    expect_real("from 1e6", R(1000000), "940000002474")
    expect_real("from max", R(2147483647), "9F00FEFFFF7F")
    expect_real("from min", R(-2147483648), "A00000000080")
    expect_real("from -5", R(-5), "8300000000A0")
    expect("trunc 2^31-", M.trunc_real(B("9FFFFFFFFF7F")), 2147483647)
    expect_error("trunc 2^31", lambda: M.trunc_real(B("A00000000000")), 207)
    expect("trunc -2^31-", M.trunc_real(B("A00100000080")), -2147483648)
    expect_error("trunc -2^31-1", lambda: M.trunc_real(B("A00001000080")), 207)
    expect("trunc 1-", M.trunc_real(B("80FFFFFFFF7F")), 0)
    expect("trunc -1+", M.trunc_real(B("80FFFFFFFFFF")), 0)
    expect_error("trunc e>160", lambda: M.trunc_real(B("A10000000080")), 207)
    expect_error("trunc e>160 +", lambda: M.trunc_real(B("A10000000000")), 207)
    expect("divmod 7 2", M.int32_divmod(7, 2), (3, 1))
    expect("divmod -7 2", M.int32_divmod(-7, 2), (-3, -1))
    expect("divmod 7 -2", M.int32_divmod(7, -2), (-3, 1))
    expect("divmod -7 -2", M.int32_divmod(-7, -2), (3, -1))
    expect_error("divmod 5 0", lambda: M.int32_divmod(5, 0), 200)


def arctangent():
    table = [
        (M.ZERO, "000000000000"),
        (ONE, "8021A2DA0F49"),
        (R(-1), "8021A2DA0FC9"),
        (HALF, "7F0A2B38636D"),
        (R(2), "815F970CB70D"),
        (R(-3), "81D45BBBE09F"),
        (R(100), "816F592FC847"),
        (B("7DCDCCCCCC4C"), "7D1717141F4C"),
        (B("7E4A8EE96F0C"), "7E794804910B"),
        (B("1D0000000000"), "1D0000000000"),
        (B("A8E10FF8037E"), "8120A2DA0F49"),
        (B("A8E20FF8037E"), "8121A2DA0F49"),
        (MAXR, "8121A2DA0F49"),
    ]
    for x, want in table:
        expect_real("arctan " + M.hexb(x), M.arctan(x), want)
    expect_real("1090988281825", M.parse_real(b"1090988281825")[1], "A8E10FF8037E")
    expect_real("1090988281826", M.parse_real(b"1090988281826")[1], "A8E20FF8037E")
    for x in (HALF, R(2), R(100), B("7DCDCCCCCC4C"), B("1D0000000000")):
        expect_real("arctan odd " + M.hexb(x), M.arctan(M.real_negate(x)),
                    M.hexb(M.real_negate(M.arctan(x))).replace(" ", ""))


def conversions():
    tail = b" 1  -1.1\tx"
    for k, want in ((1, b"1"), (2, b"-1.1"), (3, b"x"), (4, b""), (9, b""), (65535, b"")):
        expect("param_str %d" % k, M.param_str(tail, k), want)
    expect("param_str quote 1", M.param_str(b'"a b"', 1), b'"a')
    expect("param_str quote 2", M.param_str(b'"a b"', 2), b'b"')
    expect("param_str 01", M.param_str(b"a\x01b", 2), b"b")
    expect("param_str FF", M.param_str(b"a\xffb", 1), b"a\xffb")
    expect("param_str empty", M.param_str(b"", 1), b"")
    expect("param_str blanks", M.param_str(b" \t ", 1), b"")

    ints = [
        ("", 1, 0, None), ("  ", 3, 0, None), ("+7", 0, 7, None), (" 7", 0, 7, None),
        ("7 ", 2, 0, None), ("-", 2, 0, None), ("- 5", 2, 0, None), ("1,5", 2, 0, None),
        ("1.5", 2, 0, None), (".5", 1, 0, None), ("1e3", 2, 0, None), ("0x10", 2, 0, None),
        ("00012", 0, 12, None), ("$1F", 0, 31, None), ("$fF", 0, 255, None), ("$", 2, 0, None),
        ("$x", 2, 0, None), ("$FFFFFFFF", 0, -1, None), ("-$FFFFFFFF", 0, 1, None),
        ("$80000000", 0, -2147483648, 0), ("$123456789", 10, 0, None),
        ("2147483647", 0, 2147483647, -1), ("2147483648", 11, 0, None),
        ("-2147483648", 0, -2147483648, 0), ("-2147483649", 12, 0, None),
        ("2684354559", 11, 0, None), ("2684354560", 10, 0, None),
        ("32768", 0, 32768, -32768), ("-32768", 0, -32768, None),
        ("40000", 0, 40000, -25536), ("65536", 0, 65536, 0), ("70000", 0, 70000, 4464),
        ("-$80000000", 0, -2147483648, None),
    ]
    for text, code, value, low in ints:
        got = M.parse_int(text.encode())
        expect("parse_int %r" % text, got, (code, value))
        if low is not None:
            expect("low 16 of %r" % text, M.to_s16(got[1]), low)

    z = "000000000000"
    reals = [
        ("", 1, z), ("  ", 3, z), ("-", 2, z), ("+", 2, z), ("+7", 0, "830000000060"),
        (" 7", 0, "830000000060"), ("7 ", 2, z), ("1,5", 2, z), ("$1F", 1, z), ("e3", 1, z),
        (".5", 0, "800000000000"), ("5.", 0, "830000000020"), (".", 0, z), ("-.", 0, z),
        ("+.", 0, z), (".e3", 0, z), ("-0", 0, z), ("1e3", 0, "8A000000007A"),
        ("1E2", 0, "870000000048"), ("1e$A", 0, "A20000F90215"), ("5e", 3, z),
        ("5e+", 4, z), ("5ex", 3, z), ("1..2", 3, z), ("1.5.2", 4, z), ("1e5.5", 4, z),
        ("0.1", 0, "7DCDCCCCCC4C"), ("-1.1", 0, "81CDCCCCCC8C"), ("9.42477", 0, "84A5A0DBCB16"),
        ("3.14159", 0, "82DC80CF0F49"), ("-.5e-1", 0, "7CCDCCCCCCCC"), ("1e-3", 0, "778D976E1203"),
        ("0.000001", 0, "6DAF05BD3706"), ("1e-6", 0, "6DAF05BD3706"),
        ("123456789012345", 0, "AFC01B0C9160"), ("1e22", 0, "CA6E32788607"),
        ("1e30", 0, "E405CDC9F249"), ("1e38", 0, "FFB550997616"), ("0.1e39", 0, "FFB550997616"),
        ("1" + "0" * 38, 0, "FFB650997616"), ("1." + "0" * 38, 0, "810100000000"),
        ("1" + "0" * 39, 41, z), ("1." + "0" * 39, 42, z),
        ("170141183460469231731687303715884105727", 40, z),
        ("1.7e38", 0, "FF673C9EC97F"), ("1.8e38", 7, z),
        ("1e39", 5, z), ("2e38", 5, z), ("0e39", 5, z), ("1e63", 5, z), ("1e64", 5, z),
        ("1e-64", 6, z), ("1e70000", 8, z), ("1e-38", 0, "0253EDDCC759"),
        ("3e-39", 0, "01FF271EAB02"), ("1e-39", 0, z), ("1e-63", 0, z),
        ("0." + "0" * 73 + "1", 0, z), ("0." + "0" * 74 + "1", 78, z),
    ]
    for text, code, want in reals:
        got_code, got = M.parse_real(text.encode())
        expect("parse_real %r code" % text, got_code, code)
        expect_real("parse_real %r" % text, got, want)
    for e, want in ((22, "CA6E32788607"), (30, "E405CDC9F249"), (35, "F53B960B131A")):
        expect_real("pow10(%d)" % e, M.pow10(e), want)
    # the table entries are the powers built by exact integers, rounded to nearest
    for k, entry in enumerate(M.POW10_TABLE):
        v = 10 ** (4 * k)
        b = v.bit_length()
        mant, rest = divmod(v << 40, 1 << b)
        if 2 * rest >= 1 << b:
            mant += 1
        e = 128 + b
        if mant == 1 << 40:
            mant >>= 1
            e += 1
        expect("pow10_table[%d]" % k, entry, (e, 0, mant))
    expect("long real", M.convert_real(b"1" * 256)[0] != 0, True)
    expect("long int", M.convert_int(b"0" * 256)[0] != 0, True)
    expect("255 int", M.convert_int(b"0" * 254 + b"7"), (0, 7))


def sequence():
    def P(t):
        code, v = M.parse_real(t.encode())
        assert code == 0, t
        return v

    a, b, c, x0, x1, x2, m = (P(t) for t in "1 -1.1 1 1 1 6 9.42477".split())
    GT = [x0, x1, x2]
    Rs = []
    for x in range(3, 101):
        tc = M.real_mul(GT[x - 1], c)
        tb = M.real_mul(GT[x - 2], b)
        ta = M.real_mul(GT[x - 3], a)
        s = M.real_add(M.real_add(ta, tb), tc)
        Rs.append(M.bound_r(s, m))
        GT.append(M.bound(s, m))
    expect("banner R(3..15)", Rs[:13], [5900000, 299999, -190001, 5380000, 5889000, -219000,
                                        -1316900, 4813000, 6042590, -568610, -2402458, 4265603,
                                        6339696])
    expect("banner R(100)", Rs[-1], 3005745)
    GT2 = [x0, x1, x2]
    M.generate_sequence(GT2, a, b, c, 100, m)
    expect("generate_sequence", GT2, GT)
    expect("banner GT(4)", GT[4], M.real_div(R(299999), M.MILLION))
    expect("banner freqs", [M.tone_frequency(v) for v in GT[:12]],
           [570, 570, 820, 815, 534, 511, 789, 814, 510, 455, 760, 822])
    expect("banner lengths", [M.tone_length(GT[i + 1], GT[i]) for i in range(12)],
           [123, 72, 63, 75, 282, 80, 64, 77, 458, 94, 64, 78])

    def bnd(v, mm):
        return M.bound_r(P(v), P(mm))

    expect("10 mod 3", bnd("10", "3"), 1000000)
    expect("-10 mod 3", bnd("-10", "3"), -1000000)
    expect("2.5 mod 2.5", bnd("2.5", "2.5"), 0)
    expect("7.3 mod -2", bnd("7.3", "-2"), 1300000)
    expect("1.2345678 mod 5", bnd("1.2345678", "5"), 1234567)
    expect_real("0.0000005", M.bound(P("0.0000005"), P("1")), "000000000000")
    expect_real("-0.0000005", M.bound(P("-0.0000005"), P("1")), "000000000000")
    expect("0.001", bnd("0.001", "1"), 999)
    expect_error("m 1e-6", lambda: bnd("5", "0.000001"), 200)
    expect_error("m 0", lambda: bnd("5", "0"), 200)
    expect("m 2147.483648", M.trunc_real(M.real_mul(P("2147.483648"), M.MILLION)), 2147483647)
    expect_error("m 2147.4836481", lambda: bnd("1", "2147.4836481"), 207)
    expect_error("v 3000", lambda: bnd("3000", "5"), 207)
    expect_error("v 1e33", lambda: bnd("1e33", "5"), 205)
    expect_error("M 0 and K too big", lambda: bnd("3000", "0"), 207)


def player():
    def P(t):
        return M.parse_real(t.encode())[1]

    for v, hz in (("0", 520), ("-10", 20), ("-10.25", 8), ("-10.375", 2), ("-10.5", 65531),
                  ("1300", 65520), ("1400", 4984), ("-2147.483647", 24218),
                  ("42949672", (2147483600 + 520) & 0xFFFF)):
        expect("freq %s" % v, M.tone_frequency(P(v)), hz)
    expect_error("freq 1e8", lambda: M.tone_frequency(P("1e8")), 207)
    expect_error("freq 1e38", lambda: M.tone_frequency(P("1e38")), 205)
    for s, ms in (("0", 300), ("1", 175), ("-1", 425), ("2", 123), ("100", 51), ("159.2", 50),
                  ("1e30", 50), ("-159.2", 549), ("-1e11", 549), ("-1e12", 550),
                  ("-1.7e38", 550)):
        expect("length %s" % s, M.tone_length(P(s), M.ZERO), ms)


def program():
    o = M.run([])
    expect("no args errors", o.errors, [
        "ERROR: a should be a real number", "ERROR: b should be a real number",
        "ERROR: c should be a real number", "ERROR: x0 should be a real number",
        "ERROR: x1 should be a real number", "ERROR: x2 should be a real number",
        "ERROR: n should be a positive integer < 10000", "ERROR: m should be a real number",
        "ERROR: l should be an integer"])
    expect("no args trace", o.trace, ["0 tone 520", "150 off"])
    expect("no args code", o.code, 0)
    ex = b"1 -1.1 1 1 1 6 100 9.42477 0".split()
    o = M.run(ex)
    expect("example errors", o.errors, [])
    expect("example tones", len(o.trace), 202)
    expect("example start", o.trace[:5], ["0 tone 570", "150 off", "150 tone 570", "300 off",
                                          "300 tone 820"])
    expect("example end", o.trace[-1], "15150 off")
    o1 = M.run(ex[:8] + [b"1"])
    expect("example l=1 tones", len(o1.trace), 200)
    expect("example l=1 freqs", [t.split()[2] for t in o1.trace[0::2]],
           [t.split()[2] for t in o.trace[0:200:2]])
    o = M.run(ex[:8])
    expect("eight args", o.errors, ["ERROR: l should be an integer"])
    for nt, errs, tones in ((b"10000", 0, None), (b"-1", 1, 0), (b"70000", 0, 4465),
                            (b"65536", 0, 1), (b"32768", 1, 0), (b"1.5", 1, 1)):
        o = M.run(ex[:6] + [nt] + ex[7:])
        expect("n %s errors" % nt, len(o.errors), errs)
        if tones is not None:
            expect("n %s tones" % nt, len(o.trace) // 2, tones)
    o = M.run(b"0 0 1 0 0 5 3 0.000001 0".split())
    expect("README 200", (o.code, o.site, o.trace), (200, "bound.pos.rem", []))
    o = M.run(b"1 -1.1 1 100000000 1 6 0 9.42477 0".split())
    expect("x0 1e8", (o.code, o.trace), (207, []))


def selftest():
    del failures[:]
    for part in (arithmetic, arctangent, conversions, sequence, player, program):
        part()
    return list(failures)


def main():
    fails = selftest()
    for f in fails:
        print("MODEL FAULT:", f)
    print("model self-test: %d faults" % len(fails))
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
