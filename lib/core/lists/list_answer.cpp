#include "lib/core/lists/list_answer.hpp"

#include "lib/core/support/text.hpp"

#include <algorithm>
#include <utility>

namespace veltmark::lists {
namespace {

constexpr std::string_view kJsonType = "application/json; charset=utf-8";
constexpr std::string_view kMidnightUtc = "T00:00:00Z";

/// The column's text; a null fails as reading it into a text would.
std::string_view text(const db::Row& row, int column) {
    const std::string_view value = row.raw(column);
    if (value.data() == nullptr) { // null
        (void)row.get<std::string>(column);
    }
    return value;
}

/// A day as that day at midnight UTC, as `json::dayAtMidnight` writes it.
void day(json::Writer& w, std::string_view value) {
    char buf[64];
    if (value.size() + kMidnightUtc.size() > sizeof buf) {
        w.string(std::string(value) + std::string(kMidnightUtc));
        return;
    }
    char* end = std::copy(value.begin(), value.end(), buf);
    end = std::copy(kMidnightUtc.begin(), kMidnightUtc.end(), end);
    w.string(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

/// The turn the request was admitted with, else the turn of the business it
/// names, waited for here; none for a request that names no business.
std::shared_ptr<Turn> turnOf(const http::Context& ctx) {
    if (auto given = std::dynamic_pointer_cast<Turn>(ctx.request().admission); given && given->origin() == &turns()) {
        if (given->expired()) {
            db::throwExpiredWait();
        }
        return given;
    }
    std::string business = text::trimmed(ctx.header("X-Business-ID"));
    return business.empty() ? nullptr : turns().enterAndWait(std::move(business), ctx.request().rawPath);
}

} // namespace

ListAnswer::ListAnswer(http::Context& ctx, std::string_view key) : ListAnswer(ctx, turnOf(ctx), {}, key) {
    m_serialPlans.emplace();
}

ListAnswer::ListAnswer(http::Context& ctx, Record, std::string_view members, std::string_view key)
    : ListAnswer(ctx, nullptr, members, key) {
    m_list = false;
}

ListAnswer::ListAnswer(http::Context& ctx, std::shared_ptr<Turn> turn, std::string_view members,
                       std::string_view key)
    : m_turn(std::move(turn)), m_ctx(ctx), m_writer(m_buffer) {
    m_buffer.reserve(kPieceBytes + kPieceBytes / 4);
    m_writer.beginObject();
    m_writer.members(members);
    m_writer.key(key);
    m_writer.beginArray();
}

void ListAnswer::add(const db::Row& row, std::span<const Field> fields) {
    if (fields.data() != m_keysOf || fields.size() != m_keys.size()) {
        quoteKeys(fields);
    }
    json::Writer& w = m_writer;
    w.beginObject();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field& f = fields[i];
        const std::string_view key = m_keys[i];
        const int col = f.column;
        switch (f.kind) {
        case Kind::Text:
            w.quotedKey(key);
            w.string(text(row, col));
            break;
        case Kind::TextUnlessEmpty:
            if (std::string_view value = text(row, col); !value.empty()) {
                w.quotedKey(key);
                w.string(value);
            }
            break;
        case Kind::Number:
            w.quotedKey(key);
            if (text::decimalNumber(row.raw(col), m_number)) {
                w.numberText(m_number);
            } else {
                w.number(row.get<double>(col));
            }
            break;
        case Kind::Boolean:
            w.quotedKey(key);
            w.boolean(row.get<bool>(col));
            break;
        case Kind::Time:
        case Kind::TimeUnlessNull: {
            if (f.kind == Kind::TimeUnlessNull && row.isNull(col)) {
                break;
            }
            char buf[timefmt::Rfc3339Writer::kMaxSize];
            const char* end = m_times.write(buf, row.get<timefmt::TimePoint>(col));
            w.quotedKey(key);
            w.string(std::string_view(buf, static_cast<std::size_t>(end - buf)));
            break;
        }
        case Kind::Day:
            w.quotedKey(key);
            day(w, text(row, col));
            break;
        case Kind::DayUnlessNull:
            if (std::string_view value = row.raw(col); value.data() != nullptr) {
                w.quotedKey(key);
                day(w, value);
            }
            break;
        case Kind::DayUnlessEmpty:
            if (std::string_view value = row.raw(col); !value.empty()) {
                w.quotedKey(key);
                day(w, value);
            }
            break;
        case Kind::DayOrEmpty: {
            std::string_view value = text(row, col);
            w.quotedKey(key);
            if (value.empty()) {
                w.string(value);
            } else {
                day(w, value);
            }
            break;
        }
        case Kind::TextArray:
            w.quotedKey(key);
            w.beginArray();
            for (const std::string& item : row.get<std::vector<std::string>>(col)) {
                w.string(item);
            }
            w.endArray();
            break;
        case Kind::EmptyList:
            w.quotedKey(key);
            w.beginArray();
            w.endArray();
            break;
        case Kind::Custom:
            w.quotedKey(key);
            f.write(w, row);
            break;
        }
    }
    w.endObject();
    if (m_buffer.size() >= kPieceBytes) {
        send();
    }
}

void ListAnswer::quoteKeys(std::span<const Field> fields) {
    m_keys.clear();
    for (const Field& f : fields) {
        // The key as the writer quotes it, after the object's opening brace.
        std::string quoted;
        json::Writer writer(quoted);
        writer.beginObject();
        writer.key(f.key);
        m_keys.push_back(quoted.substr(1));
    }
    m_keysOf = fields.data();
}

void ListAnswer::send() {
    // A list that is long is known as such at once, before it ends: the
    // business's next lists wait as long ones.
    if (!m_sent && m_list) {
        if (const std::string business = text::trimmed(m_ctx.header("X-Business-ID")); !business.empty()) {
            turns().learn(business, m_ctx.request().rawPath, false);
        }
    }
    std::string piece = std::exchange(m_buffer, std::string());
    m_buffer.reserve(kPieceBytes + kPieceBytes / 4);
    m_ctx.stream(200, kJsonType, std::move(piece));
    m_sent = true;
}

void ListAnswer::finish() {
    m_writer.endArray();
    end();
}

void ListAnswer::finish(std::string_view key, std::string_view text) {
    m_writer.endArray();
    m_writer.key(key);
    m_writer.string(text);
    end();
}

void ListAnswer::finishWithMembers(std::string_view members) {
    m_writer.endArray();
    m_writer.members(members);
    end();
}

void ListAnswer::end() {
    m_writer.endObject();
    if (const std::string business = text::trimmed(m_ctx.header("X-Business-ID"));
        m_list && !m_sent && !business.empty()) {
        turns().learn(business, m_ctx.request().rawPath, true);
    }
    if (m_sent) {
        m_ctx.endStream(std::move(m_buffer));
    } else {
        m_ctx.data(200, kJsonType, std::move(m_buffer));
    }
}

} // namespace veltmark::lists
