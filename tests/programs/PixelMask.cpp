// The end-to-end scripts' colour masks: reads a PNG on stdin, works out an
// expression on every pixel's red, green and blue (r, g, b from 0 to 1) and
// writes a PNG to stdout whose every channel is the result (clipped to 0..1)
// in place of the pixel: 1 white, 0 black.  It stands in for ImageMagick's
// -fx in the scripts' pipelines, which interprets the expression anew for
// every pixel and channel and takes seconds of processor time for one
// screenshot; this takes milliseconds.
//
// The expressions: numbers, r, g, b, parentheses, unary - and !, * /, + -,
// < <= > >= == !=, &&, ||, COND ? A : B, and abs(x), min(a, b), max(a, b);
// comparisons and logic give 1 or 0, as in -fx.
//
// Usage: convert IN [operators] PNG24:- | pixel_mask EXPR | convert png:- ...
// Exit status 2 on an expression it cannot read, 1 on a picture it cannot.
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Node {
    char op = 0;        // 'n' number, 'r' 'g' 'b', 'a' abs, 'm' min, 'M' max, '?' choice, 'u' minus, '!' not,
                        // or the binary operator: + - * / < > L (<=) G (>=) = (==) N (!=) & (&&) | (||)
    double value = 0;
    std::unique_ptr<Node> a, b, c;
};
using NodeP = std::unique_ptr<Node>;

NodeP Make(char op, NodeP a = nullptr, NodeP b = nullptr, NodeP c = nullptr)
{
    auto n = std::make_unique<Node>();
    n->op = op;
    n->a = std::move(a);
    n->b = std::move(b);
    n->c = std::move(c);
    return n;
}

class Reader {
public:
    explicit Reader(const std::string& text) : s_(text) {}

    NodeP All()
    {
        NodeP n = Choice();
        Skip();
        if (!n || at_ != s_.size()) return nullptr;
        return n;
    }

private:
    void Skip()
    {
        while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
    }
    bool Take(const char* token)
    {
        Skip();
        const std::string t(token);
        if (s_.compare(at_, t.size(), t) != 0) return false;
        at_ += t.size();
        return true;
    }
    NodeP Choice()
    {
        NodeP cond = Or();
        if (!cond || !Take("?")) return cond;
        NodeP yes = Choice();
        if (!yes || !Take(":")) return nullptr;
        NodeP no = Choice();
        if (!no) return nullptr;
        return Make('?', std::move(cond), std::move(yes), std::move(no));
    }
    NodeP Or()
    {
        NodeP n = And();
        while (n && Take("||")) n = Make('|', std::move(n), And());
        return n && (n->op != '|' || n->b) ? std::move(n) : nullptr;
    }
    NodeP And()
    {
        NodeP n = Equality();
        while (n && Take("&&")) n = Make('&', std::move(n), Equality());
        return n && (n->op != '&' || n->b) ? std::move(n) : nullptr;
    }
    NodeP Equality()
    {
        NodeP n = Compare();
        while (n) {
            char op = 0;
            if (Take("==")) op = '=';
            else if (Take("!=")) op = 'N';
            else break;
            NodeP rhs = Compare();
            if (!rhs) return nullptr;
            n = Make(op, std::move(n), std::move(rhs));
        }
        return n;
    }
    NodeP Compare()
    {
        NodeP n = Sum();
        while (n) {
            char op = 0;
            if (Take("<=")) op = 'L';
            else if (Take(">=")) op = 'G';
            else if (Take("<")) op = '<';
            else if (Take(">")) op = '>';
            else break;
            NodeP rhs = Sum();
            if (!rhs) return nullptr;
            n = Make(op, std::move(n), std::move(rhs));
        }
        return n;
    }
    NodeP Sum()
    {
        NodeP n = Product();
        while (n) {
            char op = 0;
            if (Take("+")) op = '+';
            else if (Take("-")) op = '-';
            else break;
            NodeP rhs = Product();
            if (!rhs) return nullptr;
            n = Make(op, std::move(n), std::move(rhs));
        }
        return n;
    }
    NodeP Product()
    {
        NodeP n = Unary();
        while (n) {
            char op = 0;
            if (Take("*")) op = '*';
            else if (Take("/")) op = '/';
            else break;
            NodeP rhs = Unary();
            if (!rhs) return nullptr;
            n = Make(op, std::move(n), std::move(rhs));
        }
        return n;
    }
    NodeP Unary()
    {
        if (Take("-")) {
            NodeP n = Unary();
            return n ? Make('u', std::move(n)) : nullptr;
        }
        if (Take("+")) return Unary();
        if (Take("!") ) {
            NodeP n = Unary();
            return n ? Make('!', std::move(n)) : nullptr;
        }
        return Atom();
    }
    NodeP Atom()
    {
        Skip();
        if (at_ >= s_.size()) return nullptr;
        if (Take("(")) {
            NodeP n = Choice();
            return n && Take(")") ? std::move(n) : nullptr;
        }
        const char c = s_[at_];
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            const char* begin = s_.c_str() + at_;
            char* end = nullptr;
            const double v = std::strtod(begin, &end);
            if (end == begin) return nullptr;
            at_ += static_cast<size_t>(end - begin);
            NodeP n = Make('n');
            n->value = v;
            return n;
        }
        size_t end = at_;
        while (end < s_.size() && std::isalpha(static_cast<unsigned char>(s_[end]))) ++end;
        const std::string name = s_.substr(at_, end - at_);
        at_ = end;
        if (name == "r" || name == "g" || name == "b") return Make(name[0]);
        char fn = 0;
        if (name == "abs") fn = 'a';
        else if (name == "min") fn = 'm';
        else if (name == "max") fn = 'M';
        if (!fn || !Take("(")) return nullptr;
        NodeP first = Choice();
        if (!first) return nullptr;
        if (fn == 'a') return Take(")") ? Make(fn, std::move(first)) : nullptr;
        if (!Take(",")) return nullptr;
        NodeP second = Choice();
        return second && Take(")") ? Make(fn, std::move(first), std::move(second)) : nullptr;
    }

    const std::string& s_;
    size_t at_ = 0;
};

double Eval(const Node& n, double r, double g, double b)
{
    const auto A = [&] { return Eval(*n.a, r, g, b); };
    const auto B = [&] { return Eval(*n.b, r, g, b); };
    switch (n.op) {
    case 'n': return n.value;
    case 'r': return r;
    case 'g': return g;
    case 'b': return b;
    case 'a': return std::fabs(A());
    case 'm': return std::min(A(), B());
    case 'M': return std::max(A(), B());
    case 'u': return -A();
    case '!': return A() == 0 ? 1 : 0;
    case '?': return A() != 0 ? B() : Eval(*n.c, r, g, b);
    case '+': return A() + B();
    case '-': return A() - B();
    case '*': return A() * B();
    case '/': {
        const double d = B();
        return d == 0 ? 0 : A() / d;
    }
    case '<': return A() < B() ? 1 : 0;
    case '>': return A() > B() ? 1 : 0;
    case 'L': return A() <= B() ? 1 : 0;
    case 'G': return A() >= B() ? 1 : 0;
    case '=': return A() == B() ? 1 : 0;
    case 'N': return A() != B() ? 1 : 0;
    case '&': return A() != 0 && B() != 0 ? 1 : 0;
    case '|': return A() != 0 || B() != 0 ? 1 : 0;
    }
    return 0;
}

// A channel from 0 to 1 as -fx sees an 8-bit one, widened to 16 bits
// first, so that a pixel right on a limit (153 against 0.6) falls the same
// side as there.
double Unit(png_byte v) { return (v * 257.0) * (1.0 / 65535.0); }

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pixel_mask EXPR < in.png > out.png\n");
        return 2;
    }
    const std::string text = argv[1];
    const NodeP expr = Reader(text).All();
    if (!expr) {
        std::fprintf(stderr, "pixel_mask: cannot read the expression \"%s\"\n", argv[1]);
        return 2;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_stdio(&image, stdin)) {
        std::fprintf(stderr, "pixel_mask: no PNG on the input: %s\n", image.message);
        return 1;
    }
    // 8 bits a channel in and out: the scripts hand over 8-bit screenshots
    // (PNG24), so no gamma conversion happens on the way.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        std::fprintf(stderr, "pixel_mask: cannot read the picture: %s\n", image.message);
        return 1;
    }
    // A screenshot runs long in one colour: the last colour's result is kept.
    std::vector<int> known;
    std::vector<uint32_t> keys;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        const uint32_t key = (uint32_t(rgb[i]) << 16) | (uint32_t(rgb[i + 1]) << 8) | rgb[i + 2];
        int out = -1;
        if (!keys.empty() && keys.back() == key) out = known.back();
        if (out < 0) {
            double v = Eval(*expr, Unit(rgb[i]), Unit(rgb[i + 1]), Unit(rgb[i + 2]));
            v = std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0);
            out = static_cast<int>(std::lround(v * 255));
            keys.assign(1, key);
            known.assign(1, out);
        }
        rgb[i] = rgb[i + 1] = rgb[i + 2] = static_cast<png_byte>(out);
    }
    image.format = PNG_FORMAT_RGB;
    image.flags = 0;
    if (!png_image_write_to_stdio(&image, stdout, 0, rgb.data(), 0, nullptr)) {
        std::fprintf(stderr, "pixel_mask: cannot write the mask: %s\n", image.message);
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
