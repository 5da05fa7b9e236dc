#!/usr/bin/env python3
"""Generate a deterministic text file of source-code-like lines.

Used by bench/run.sh to feed karvo-print.  The output mixes TAB, space and
mixed indentation, parentheses, braces, backslashes (string escapes and
macro continuations), line and block comments, empty lines and a share of
long lines (over 100 and sometimes over 300 characters).  Only the Python 3
standard library is needed.  The same --seed, --size-mb and --charset always
give the same bytes.

--charset european (UTF-8) puts German, French, Polish and Czech words in a
share of the comments and string literals, and some lines of prose; most
lines stay ASCII.  --charset cjk (UTF-8) makes mostly Chinese and Japanese
lines of prose, with some source lines between them.  --charset cjk-varied
(UTF-8) makes the same lines of words of 3,000 different ideographs, the
frequent ones far more often than the rare ones, as real text has them.
--charset european-prose (UTF-8) makes lines of European prose, each with
accented letters; --charset cyrillic (UTF-8) Russian prose and source lines
with Russian comments; --charset empty empty lines alone; --charset long
ASCII lines of 2,000 to 20,000 characters.  The default, ascii,
gives the same bytes as before the option was there.

    python3 genlines.py --size-mb 100 --seed 1 -o big.txt
    python3 genlines.py --size-mb 100 --charset european -o european.txt
"""

import argparse
import random
import sys

WORDS = (
    "buf len count index node next prev value key table page line column "
    "width height font size offset state error result flags mode total "
    "header footer margin glyph tab cursor token stream file name path"
).split()
FUNCS = ("read_line", "emit", "measure", "flush_page", "expand_tabs",
         "put_glyph", "strlen", "memcpy", "printf", "fprintf", "lookup")
TYPES = ("int", "size_t", "double", "char *", "const char *", "bool",
         "std::string", "uint32_t", "struct page *")
OPS = (" + ", " - ", " * ", " / ", " % ", " << ", " >> ", " & ", " | ")
CMPS = (" < ", " <= ", " == ", " != ", " > ", " >= ")
INDENTS = ("\t", "    ", "  ", "        ", "\t    ")  # last one: mixed


# Words of the languages, accented or not, as texts and comments hold them.
EUROPEAN = {
    "de": ("Größe Länge Übersicht Schlüssel Straße für über Datei Seite Zeile "
           "öffnen schließen prüfen Fehler Drucker Schriftart Rand Kopfzeile "
           "Fußzeile Änderung gelöscht ungültig Maß Bläschen zurück Grüße "
           "und der die das nicht wird bei").split(),
    "fr": ("début fin élément caractère fenêtre imprimé légère déjà où garçon "
           "être très façon numéro réglé côté problème clé données à la le "
           "les des une pour avec reçu noël aïeul cœur").split(),
    "pl": ("zażółć gęślą jaźń łódź źródło wiersz strona plik błąd drukarka "
           "czcionka margines nagłówek stopka ścieżka wartość długość "
           "szerokość się nie jest na do że być może też już").split(),
    "cs": ("příliš žluťoučký kůň úpěl ďábelské ódy soubor řádek stránka chyba "
           "tiskárna písmo okraj záhlaví zápatí délka šířka hodnota čeština "
           "je se na že ale jsou byl při").split(),
}
CHINESE = ("文件 打印 页面 字体 行号 错误 打印机 设置 纸张 边框 水印 文本 编码 "
           "中文 字符 时间 日期 名称 大小 宽度 高度 内容 数据 程序 窗口 菜单 "
           "选项 保存 打开 关闭 我们 这个 没有 已经 可以 需要 因为 所以").split()
JAPANESE = ("ファイル 印刷 ページ フォント 行番号 エラー プリンター 設定 用紙 "
            "枠線 透かし テキスト 文字コード 日本語 文字 時刻 日付 名前 大きさ "
            "幅 高さ 内容 データ プログラム ウィンドウ メニュー 保存 開く "
            "閉じる").split()
JAPANESE_PARTICLES = ("の", "は", "を", "に", "が", "と", "で", "も", "から")
JAPANESE_ENDINGS = ("です。", "ます。", "しました。", "できます。", "ません。")


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)
        self.depth = 0
        self.unit = "\t"
        self.in_macro = 0

    def w(self):
        return self.r.choice(WORDS)

    def ind(self):
        return self.unit * self.depth

    def expr(self, n):
        r = self.r
        parts = [self.w()]
        for _ in range(n):
            if r.random() < 0.3:
                parts.append(r.choice(OPS) + "%s(%s, %d)" % (
                    r.choice(FUNCS), self.w(), r.randrange(1000)))
            else:
                parts.append(r.choice(OPS) + self.w())
        return "".join(parts)

    def line(self):
        r = self.r
        p = r.random()
        if self.in_macro:
            self.in_macro -= 1
            tail = " \\" if self.in_macro else ""
            return "\t%s(%s);%s" % (r.choice(FUNCS), self.w(), tail)
        if p < 0.10:
            return ""
        if p < 0.13:
            # a new function: back to column 0, maybe another indent style
            self.depth = 1
            if r.random() < 0.3:
                self.unit = r.choice(INDENTS)
            return "%s%s(%s %s, %s %s)" % (
                r.choice(TYPES) + " ", r.choice(FUNCS), r.choice(TYPES),
                self.w(), r.choice(TYPES), self.w()) + \
                (" {" if r.random() < 0.5 else "\n{")
        if p < 0.20 and self.depth < 8:
            self.depth += 1
            kw = r.choice(("if", "while", "for", "switch"))
            if kw == "for":
                cond = "%s = 0; %s%s%s; %s++" % (
                    self.w(), self.w(), r.choice(CMPS), self.w(), self.w())
            else:
                cond = self.w() + r.choice(CMPS) + self.expr(r.randrange(3))
            return "%s%s (%s) {" % (self.unit * (self.depth - 1), kw, cond)
        if p < 0.27 and self.depth > 0:
            if r.random() < 0.2:  # close and reopen: depth stays
                return self.unit * (self.depth - 1) + "} else {"
            self.depth -= 1
            return self.ind() + "}"
        if p < 0.35:
            return "%s// %s %s (%s) -- %s" % (
                self.ind(), self.w(), self.w(), self.w(),
                " ".join(self.w() for _ in range(r.randrange(1, 8))))
        if p < 0.38:
            return "%s/* %s {%s} */" % (self.ind(), self.w(), self.w())
        if p < 0.44:
            return '%s%s(stderr, "%s\\\\%s: %%s\\t%%d\\n", %s, %s);' % (
                self.ind(), r.choice(("fprintf", "snprintf")), self.w(),
                self.w(), self.w(), self.w())
        if p < 0.46:
            self.in_macro = r.randrange(1, 4)
            return "#define %s(x) \\" % self.w().upper()
        if p < 0.54:
            # long line, mostly 100..250 characters, sometimes much more
            n = r.randrange(12, 30) if r.random() < 0.9 else r.randrange(40, 90)
            return "%s%s = %s;" % (self.ind(), self.w(), self.expr(n))
        if p < 0.56:
            # stray whitespace: trailing blanks, TAB in the middle of text
            return "%s%s\t= %s;   \t" % (self.ind(), self.w(), self.w())
        return "%s%s = %s;" % (self.ind(), self.w(),
                               self.expr(r.randrange(0, 5)))


class EuropeanGen(Gen):
    """Source lines, a share of them with words of one European language."""

    def phrase(self, n):
        words = EUROPEAN[self.r.choice(sorted(EUROPEAN))]
        return " ".join(self.r.choice(words) for _ in range(n))

    def line(self):
        r = self.r
        p = r.random()
        if self.in_macro or p >= 0.25:
            return super().line()
        if p < 0.12:
            return "%s// %s" % (self.ind(), self.phrase(r.randrange(3, 12)))
        if p < 0.20:
            return '%s%s(%s, "%s: %%s\\n", %s);' % (
                self.ind(), r.choice(("printf", "fprintf")), self.w(),
                self.phrase(r.randrange(2, 7)), self.w())
        # prose, as a block comment or a README holds it
        return " * " + self.phrase(r.randrange(8, 30)).capitalize() + "."


class CjkGen(Gen):
    """Chinese and Japanese lines of prose, with some source lines."""

    def chinese(self, n):
        r = self.r
        out = []
        for i in range(n):
            out.append(r.choice(CHINESE))
            if i % 7 == 6:
                out.append(r.choice(("，", "、")))
        return "".join(out) + "。"

    def japanese(self, n):
        r = self.r
        out = []
        for _ in range(n):
            out.append(r.choice(JAPANESE) + r.choice(JAPANESE_PARTICLES))
        return "".join(out) + r.choice(JAPANESE_ENDINGS)

    def line(self):
        r = self.r
        p = r.random()
        if self.in_macro or p < 0.15:
            return super().line()
        if p < 0.20:
            return ""
        if p < 0.60:
            return self.chinese(r.randrange(4, 30))
        return self.japanese(r.randrange(2, 12))


class CjkVariedGen(CjkGen):
    """The lines of CjkGen, their words made of IDEOGRAPHS different
    ideographs, the one of rank k about 1/k as often as the most frequent,
    as in real text."""

    IDEOGRAPHS = 3000

    def __init__(self, seed):
        super().__init__(seed)
        # Spread over the unified ideographs that every CJK font has: the
        # first 20,902 code points from U+4E00.
        chosen = random.Random(seed).sample(range(0x4E00, 0x4E00 + 20902),
                                            self.IDEOGRAPHS)
        self.ideographs = [chr(c) for c in chosen]
        self.weights = [1.0 / (k + 1) for k in range(self.IDEOGRAPHS)]

    def word(self):
        # one or two ideographs, as the words of CHINESE and JAPANESE
        n = 1 if self.r.random() < 0.4 else 2
        return "".join(self.r.choices(self.ideographs, self.weights, k=n))

    def chinese(self, n):
        r = self.r
        out = []
        for i in range(n):
            out.append(self.word())
            if i % 7 == 6:
                out.append(r.choice(("\uff0c", "\u3001")))
        return "".join(out) + "\u3002"

    def japanese(self, n):
        r = self.r
        out = []
        for _ in range(n):
            out.append(self.word() + r.choice(JAPANESE_PARTICLES))
        return "".join(out) + r.choice(JAPANESE_ENDINGS)


class EuropeanProseGen(EuropeanGen):
    """Lines of prose of one European language each, with accented
    letters on every line."""

    ACCENTED = set("äöüßéèêàçëïœùûôîžšřčěůýáíóúńśźżłąęďť")

    def line(self):
        r = self.r
        while True:
            text = self.phrase(r.randrange(6, 16)).capitalize() + "."
            if any(c in self.ACCENTED for c in text.lower()):
                return text


class CyrillicGen(Gen):
    """Russian prose and source lines with Russian comments."""

    WORDS = ("файл печать страница шрифт строка номер ошибка принтер "
             "настройка бумага рамка текст кодировка символ время дата имя "
             "размер ширина высота данные программа окно меню сохранить "
             "открыть закрыть мы это нет уже можно нужно потому что и в "
             "на не с по для как").split()

    def phrase(self, n):
        return " ".join(self.r.choice(self.WORDS) for _ in range(n))

    def line(self):
        r = self.r
        p = r.random()
        if self.in_macro or p < 0.3:
            return super().line()
        if p < 0.5:
            return "%s// %s" % (self.ind(), self.phrase(r.randrange(3, 10)))
        return self.phrase(r.randrange(5, 14)).capitalize() + "."


class EmptyGen(Gen):
    """Empty lines alone."""

    def line(self):
        return ""


class LongGen(Gen):
    """Lines of 2,000 to 20,000 characters: source lines run together."""

    def line(self):
        target = self.r.randrange(2000, 20000)
        parts = []
        length = 0
        while length < target:
            part = super().line().strip()
            parts.append(part)
            length += len(part) + 1
        return " ".join(parts)[:target]


GENERATORS = {"ascii": Gen, "european": EuropeanGen, "cjk": CjkGen,
              "cjk-varied": CjkVariedGen, "european-prose": EuropeanProseGen,
              "cyrillic": CyrillicGen, "empty": EmptyGen, "long": LongGen}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--size-mb", type=float, required=True,
                    help="output size in MB (1 MB = 1,000,000 bytes)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--charset", choices=sorted(GENERATORS), default="ascii",
                    help="ascii (the default), european, european-prose, "
                    "cjk, cjk-varied, cyrillic (all of them UTF-8), empty "
                    "(empty lines) or long (lines of 2,000 to 20,000 "
                    "characters of ASCII)")
    ap.add_argument("-o", "--output", default="-")
    a = ap.parse_args()

    target = int(a.size_mb * 1000000)
    g = GENERATORS[a.charset](a.seed)
    out = sys.stdout.buffer if a.output == "-" else open(a.output, "wb")
    written = 0
    while written < target:
        chunk = ("\n".join(g.line() for _ in range(4096)) + "\n").encode()
        if written + len(chunk) > target:
            # cut at a line end, then finish with one line of the exact rest
            chunk = chunk[:target - written]
            cut = chunk.rfind(b"\n") + 1
            rest = target - written - cut
            chunk = chunk[:cut] + (b"x" * (rest - 1) + b"\n" if rest else b"")
        out.write(chunk)
        written += len(chunk)
    out.flush()
    if out is not sys.stdout.buffer:
        out.close()


if __name__ == "__main__":
    main()
