// Guarantees answers are written as compact, HTML-safe JSON with numbers in
// their shortest form, and that request bodies bind leniently but refuse
// wrong types, bad text and runaway nesting.
#include "lib/core/json/json.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace veltmark::json {
namespace {

TEST(Stringify, ValuesTable) {
    struct Case {
        Value in;
        const char* out;
    };
    Object ordered;
    ordered["zeta"] = 1;
    ordered["alpha"] = 2;
    ordered["mid"] = nullptr;
    const Case cases[] = {
        {Value(nullptr), "null"},
        {Value(true), "true"},
        {Value(250.0), "250"},
        {Value(0.1), "0.1"},
        {Value(1234.5), "1234.5"},
        {Value(1e21), "1e+21"},
        {Value(1e-7), "1e-7"},
        {Value(-12), "-12"},
        {Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {Value(std::numeric_limits<double>::infinity()), "null"},
        {Value("a\"b\\c\nd"), R"("a\"b\\c\nd")"},
        {Value("<b>&amp;</b>"), R"("\u003cb\u003e\u0026amp;\u003c/b\u003e")"},
        {Value(std::string("\x01\x1f", 2)), R"("\u0001\u001f")"},
        {Value("line\xe2\x80\xa8sep\xe2\x80\xa9"), R"("line\u2028sep\u2029")"},
        {Value("caf\xc3\xa9 \xf0\x9f\x98\x80"), "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
        {Value("bad\xff\xc3"), R"("bad\ufffd\ufffd")"},
        {Value(Array{1, "x", Array{}, Object{}}), R"([1,"x",[],{}])"},
        {Value(ordered), R"({"zeta":1,"alpha":2,"mid":null})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stringify(c.in), c.out) << c.out;
    }
}

TEST(Writer, WritesWhatStringifyWrites) {
    std::string out;
    Writer w(out);
    w.beginObject();
    w.key("items");
    w.beginArray();
    for (int i = 0; i < 2; ++i) {
        w.beginObject();
        w.key("name");
        w.string("<a>\"b\"");
        w.key("price");
        w.number(i == 0 ? 250.0 : 0.1);
        w.key("ok");
        w.boolean(i == 0);
        w.key("tags");
        w.beginArray();
        w.endArray();
        w.endObject();
    }
    w.endArray();
    w.key("none");
    w.number(std::numeric_limits<double>::quiet_NaN());
    w.endObject();

    Object first{{"name", "<a>\"b\""}, {"price", 250.0}, {"ok", true}, {"tags", Array{}}};
    Object second{{"name", "<a>\"b\""}, {"price", 0.1}, {"ok", false}, {"tags", Array{}}};
    EXPECT_EQ(out, stringify(Object{{"items", Array{first, second}}, {"none", nullptr}}));
}

TEST(Parse, RefusesBadBodies) {
    std::string deep(65, '[');
    deep += std::string(65, ']');
    std::string ok(64, '[');
    ok += std::string(64, ']');
    EXPECT_NO_THROW(parse(ok));
    for (const std::string& bad : {std::string(), std::string("  "), std::string("{"), std::string("{\"a\":1} x"),
                                   std::string("{\"a\":\"\xff\"}"), std::string("{'a':1}"),
                                   std::string("[1,]"), std::string("NaN"), deep}) {
        EXPECT_THROW(parse(bad), BindError) << bad;
    }
    EXPECT_EQ(stringify(parse(" {\"b\":[1,2.5,\"x\"],\"a\":true} ")), R"({"b":[1,2.5,"x"],"a":true})");
}

// A body within its limits is read; one past any of them is refused with the
// bound it passed, at any place in the body, lists and objects alike.
TEST(Parse, RequestBodiesStopAtTheirLimits) {
    const Limits limits{.maxDepth = 4, .maxElements = 3, .maxValues = 12, .maxTextBytes = 5};
    const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    struct Case {
        std::string body;
        const char* refusal; // a part of the message; nullptr: read
    };
    const Case cases[] = {
        {R"({"a":[1,2,3],"b":{"x":"12345","y":null}})", nullptr},
        {R"({"a":[1,2,3,4]})", "more than 3 elements"},
        {R"({"a":[{},{},{},{}]})", "more than 3 elements"},
        {R"({"a":[[],[],[],[]]})", "more than 3 elements"},
        {R"({"a":1,"b":2,"c":3,"d":4})", "more than 3 elements"},
        {R"({"a":[1,2,3],"b":[1,2,3],"c":[1,2,3]})", "more than 12 values"},
        {R"({"a":"123456"})", "more than 5 bytes"},
        {R"({"123456":1})", "more than 5 bytes"},
        {R"({"a":1234567})", "more than 5 bytes"},
        {"{\"a\":" + nested(3) + "}", nullptr},
        {"{\"a\":" + nested(4) + "}", "more than 4 levels"},
    };
    for (const Case& c : cases) {
        if (c.refusal == nullptr) {
            EXPECT_NO_THROW(Reader::fromBody(c.body, limits)) << c.body;
            continue;
        }
        try {
            Reader::fromBody(c.body, limits);
            ADD_FAILURE() << "read: " << c.body;
        } catch (const LimitExceeded& e) {
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << c.body << ": " << e.what();
        }
    }
    // Without limits of its own, a body is bounded only by its nesting.
    EXPECT_NO_THROW(Reader::fromBody(R"({"a":[1,2,3,4],"b":"123456"})"));
}

// A body stopped at a limit tells which member of its top object the parse
// was in and how many elements that member's list had reached, so that a
// route can name its own bound (the rows of an import) when the body had
// passed it by then.
TEST(Parse, RequestBodiesStoppedAtALimitTellWhere) {
    const Limits limits{.maxDepth = 4, .maxElements = 5, .maxValues = 20, .maxTextBytes = 8};
    struct Case {
        std::string body;
        std::string member;
        std::size_t elements;
    };
    const Case cases[] = {
        {R"({"id":"x","rows":[1,2,3,4,5,6]})", "rows", 6},                   // the list's own bound
        {R"({"rows":[[1],[2],[3],[1,2,3,4,5,6]]})", "rows", 4},              // a list inside the fourth row
        {R"({"rows":[{"a":[1,2,3,4,5]},{"a":[1,2,3,4,5]},{"a":[1,2,3,4,5]}]})", "rows", 3}, // the values
        {R"({"rows":[1,2],"name":"123456789"})", "name", 0},                 // a text past its bound
        {R"({"rows":[[[["x"]]]]})", "rows", 1},                         // nested too deep; an escaped key
        {R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6})", "f", 0},                // the top object's own bound
    };
    for (const Case& c : cases) {
        try {
            Reader::fromBody(c.body, limits);
            ADD_FAILURE() << "read: " << c.body;
        } catch (const LimitExceeded& e) {
            EXPECT_EQ(e.member(), c.member) << c.body << ": " << e.what();
            EXPECT_EQ(e.elements(), c.elements) << c.body << ": " << e.what();
        }
    }
}

// A request body's texts are stored: no NUL and no half of a surrogate pair,
// in a value or a key, whole or split by escapes.
TEST(Parse, RequestBodiesRefuseTextsNoColumnHolds) {
    for (const char* bad : {R"({"name":"a\u0000b"})", R"({"a\u0000":1})", R"({"list":["ok","\u0000"]})",
                            R"({"name":"\ud800"})", R"({"name":"\udc00x"})", R"({"n":{"deep":"x\u0000"}})"}) {
        EXPECT_THROW(Reader::fromBody(bad), BindError) << bad;
    }
    // Stored documents may still be read as they are.
    EXPECT_EQ(parse(R"(["a\u0000b"])").as_array()[0].as_string().size(), 3u);
    EXPECT_EQ(Reader::fromBody(R"({"name":"\ud83d\ude00 \u00e9"})").string("name"), "😀 é");
}

// Texts kept in an index are bounded wherever their key stands, in any
// letter case and in lists; other keys and texts at the bound pass.
TEST(Parse, RequestBodiesRefuseTextsPastTheirIndex) {
    const auto body = [](const std::string& key, const std::string& value) {
        return "{\"a\":[{\"" + key + "\":" + value + "}]}";
    };
    const auto text = [](std::size_t bytes) { return "\"" + std::string(bytes, 'x') + "\""; };
    struct Case {
        std::string body;
        const char* message; // nullptr: read
    };
    const Case cases[] = {
        {body("source", text(1001)), "Field \"source\" must be at most 1000 bytes."},
        {body("Source", text(1001)), "Field \"Source\" must be at most 1000 bytes."},
        {body("serials", "[\"a\"," + text(1001) + "]"), "Field \"serials\" must be at most 1000 bytes."},
        {body("request_id", text(256)), "Field \"request_id\" must be at most 255 bytes."},
        {"{\"device_id\":" + text(256) + "}", "Field \"device_id\" must be at most 255 bytes."},
        {body("source", text(1000)), nullptr},
        {body("request_id", text(255)), nullptr},
        {body("notes", text(100000)), nullptr},
        {body("name", "{\"x\":1}"), nullptr},
    };
    for (const Case& c : cases) {
        if (c.message == nullptr) {
            EXPECT_NO_THROW(Reader::fromBody(c.body)) << c.body.substr(0, 40);
            continue;
        }
        try {
            Reader::fromBody(c.body);
            ADD_FAILURE() << "read: " << c.body.substr(0, 40);
        } catch (const TextTooLong& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_EQ(maxTextBytes("EMAIL"), 1000u);
    EXPECT_EQ(maxTextBytes("notes"), std::nullopt);
}

TEST(Parse, NumbersReadAsTheNearestDouble) {
    // Each text is the shortest form of a double, as clients write them;
    // reading it must give back exactly that double, and writing it the text.
    for (const char* text : {"1128.1100000000001", "1131.6100000000001", "0.30000000000000004",
                             "5.409760742964738e+124", "1.3927926388013963e-143", "9.223372036854776e+33",
                             "1.7976931348623157e+308", "5e-324", "0.1", "-2.5"}) {
        const Value v = parse(text);
        ASSERT_TRUE(v.is_double()) << text;
        EXPECT_EQ(v.get_double(), std::strtod(text, nullptr)) << text;
        EXPECT_EQ(stringify(v), text);
    }
    EXPECT_EQ(parse("18446744073709551615").get_uint64(), 18446744073709551615ull);
    EXPECT_EQ(parse("-9223372036854775808").get_int64(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parse("1e999").get_double(), std::numeric_limits<double>::infinity());
}

TEST(Reader, BindsLeniently) {
    Reader r = Reader::fromBody(R"({
        "Name": "Widget", "name_exact": "x", "PRICE": 12.5, "qty": 3, "whole": 4.0,
        "big": 18446744073709551615, "active": true, "notes": null,
        "lines": [{"sku": "A"}, null, {"SKU": "B"}], "tags": ["a", null, "b"],
        "meta": {"Color": "red"}, "unused": {"deep": [1, 2]}
    })");
    EXPECT_EQ(r.string("name"), "Widget");
    EXPECT_DOUBLE_EQ(r.number("price"), 12.5);
    EXPECT_EQ(r.integer("qty"), 3);
    EXPECT_EQ(r.integer("whole"), 4);
    EXPECT_DOUBLE_EQ(r.number("big"), 18446744073709551615.0);
    EXPECT_TRUE(r.boolean("active"));
    EXPECT_EQ(r.string("notes", "none"), "none");
    EXPECT_FALSE(r.has("notes"));
    EXPECT_TRUE(r.has("NAME"));
    EXPECT_EQ(r.optString("missing"), std::nullopt);
    EXPECT_EQ(r.number("missing"), 0);
    EXPECT_EQ(r.integer("missing", 7), 7);

    auto lines = r.objects("lines");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].string("sku"), "A");
    EXPECT_EQ(lines[1].string("sku"), "");
    EXPECT_EQ(lines[2].string("sku"), "B");
    EXPECT_EQ(r.strings("tags"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(r.strings("none").empty());
    EXPECT_EQ(r.object("meta").string("color"), "red");
    EXPECT_EQ(r.object("missing").string("x"), "");
}

TEST(Reader, ExactKeyWinsOverCaseFold) {
    Reader r = Reader::fromBody(R"({"NAME": "upper", "name": "exact", "Name": "title"})");
    EXPECT_EQ(r.string("name"), "exact");
    Reader folded = Reader::fromBody(R"({"NAME": "first", "Name": "last"})");
    EXPECT_EQ(folded.string("name"), "last");
}

TEST(Reader, WrongTypesThrow) {
    Reader r = Reader::fromBody(R"({"s": 5, "n": "5", "b": 1, "i": 1.5, "huge": 1e30,
                                   "neg": -9223372036854775808, "u": 9223372036854775808,
                                   "list": {}, "objs": [1], "strs": [1], "obj": [],
                                   "over": 1e999, "under": -1e999, "tiny": 1e-999})");
    EXPECT_THROW(r.string("s"), BindError);
    EXPECT_THROW(r.number("n"), BindError);
    // Beyond double's range: the parser's infinity never reaches a field.
    EXPECT_THROW(r.number("over"), BindError);
    EXPECT_THROW(r.optNumber("under"), BindError);
    EXPECT_THROW(r.integer("over"), BindError);
    EXPECT_EQ(r.number("tiny"), 0);
    EXPECT_THROW(r.boolean("b"), BindError);
    EXPECT_THROW(r.integer("i"), BindError);
    EXPECT_THROW(r.integer("huge"), BindError);
    EXPECT_EQ(r.integer("neg"), std::numeric_limits<std::int64_t>::min());
    EXPECT_THROW(r.integer("u"), BindError);
    EXPECT_THROW(r.objects("list"), BindError);
    EXPECT_THROW(r.objects("objs"), BindError);
    EXPECT_THROW(r.strings("strs"), BindError);
    EXPECT_THROW(r.object("obj"), BindError);

    for (const char* notObject : {"[]", "\"text\"", "42", "null"}) {
        EXPECT_THROW(Reader::fromBody(notObject), BindError) << notObject;
    }
    EXPECT_THROW(Reader(Value(Array{})), BindError);
    EXPECT_NO_THROW(Reader(Value(nullptr)));
}

TEST(Reader, NestedReadersOutliveTheirParent) {
    std::vector<Reader> lines;
    Reader meta(Value(nullptr));
    {
        Reader r = Reader::fromBody(R"({"lines": [{"qty": 2}], "meta": {"k": "v"}})");
        lines = r.objects("lines");
        meta = r.object("meta");
    }
    EXPECT_EQ(lines.at(0).integer("qty"), 2);
    EXPECT_EQ(meta.string("k"), "v");
}

} // namespace
} // namespace veltmark::json
