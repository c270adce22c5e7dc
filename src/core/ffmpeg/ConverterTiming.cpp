#include "ConverterTiming.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "AppError.h"

namespace ConverterTiming {

namespace {

bool IsIgnored(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Only blanks, as the sentinel comparison has always trimmed.
QString TrimBlanks(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == u' ')
        ++first;
    while (last > first && text.at(last - 1) == u' ')
        --last;
    return text.mid(first, last - first);
}

} // namespace

double LeadingNumber(const QString& text)
{
    // Gather the longest number prefix into plain ASCII, skipping the ignored
    // characters wherever they stand, then let from_chars read it: it never
    // looks at the process locale.
    std::string number;
    qsizetype i = 0;
    const qsizetype n = text.size();
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    auto skip = [&](qsizetype& at) {
        while (at < n && IsIgnored(s[at]))
            ++at;
    };
    // Appends the digits from at on, ignored characters between them skipped;
    // whether there was any.
    auto digits = [&](qsizetype& at, std::string& out) {
        bool any = false;
        while (at < n && IsDigit(s[at])) {
            out += char(s[at]);
            any = true;
            ++at;
            skip(at);
        }
        return any;
    };

    skip(i);
    if (i < n && (s[i] == u'+' || s[i] == u'-')) {
        if (s[i] == u'-')
            number += '-';
        ++i;
        skip(i);
    }
    bool anyDigit = digits(i, number);
    if (i < n && s[i] == u'.') {
        number += '.';
        ++i;
        skip(i);
        if (digits(i, number))
            anyDigit = true;
    }
    if (!anyDigit)
        return 0.0;

    // An exponent counts only when at least one digit follows its marker and sign.
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        qsizetype j = i + 1;
        std::string exponent = "e";
        skip(j);
        if (j < n && (s[j] == u'+' || s[j] == u'-')) {
            exponent += char(s[j]);
            ++j;
            skip(j);
        }
        if (digits(j, exponent))
            number += exponent;
    }

    double value = 0.0;
    const char* first = number.data();
    const char* last = first + number.size();
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    Q_UNUSED(ptr);
    if (ec == std::errc::result_out_of_range) {
        // Too large keeps its sign as an infinity (whole seconds then overflow);
        // too small is zero. The decimal magnitude tells which.
        const bool negative = number.front() == '-';
        const auto e = number.find('e');
        const std::string mantissa = number.substr(0, e);
        long long magnitude = 0;
        const auto point = mantissa.find('.');
        const std::string whole = mantissa.substr(negative ? 1 : 0, point == std::string::npos ? std::string::npos
                                                                                          : point - (negative ? 1 : 0));
        const auto firstNonZero = whole.find_first_not_of('0');
        if (firstNonZero != std::string::npos) {
            magnitude = qsizetype(whole.size() - firstNonZero);
        } else if (point != std::string::npos) {
            const auto fracNonZero = mantissa.find_first_not_of('0', point + 1);
            magnitude = fracNonZero == std::string::npos ? 0 : -qsizetype(fracNonZero - point - 1);
        }
        if (e != std::string::npos) {
            long long exponent = 0;
            const char* ef = number.data() + e + 1;
            if (*ef == '+')
                ++ef;
            const auto [eptr, eec] = std::from_chars(ef, number.data() + number.size(), exponent);
            Q_UNUSED(eptr);
            if (eec == std::errc::result_out_of_range)
                exponent = *ef == '-' ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
            magnitude += exponent;
        }
        if (magnitude > 0)
            return negative ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
        return 0.0;
    }
    return value;
}

double StrictNumber(const QString& text, const QString& source)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    double value = 0.0;
    bool overflow = false;
    if (!trimmed.isEmpty()) {
        value = QLocale().toDouble(trimmed, &ok);
        overflow = !ok && std::isinf(value);
        // The getters of the clip window always write "." decimals; a locale with a
        // decimal comma must still read back what they wrote.
        if (!ok && !overflow) {
            value = QLocale::c().toDouble(trimmed, &ok);
            overflow = !ok && std::isinf(value);
        }
    }
    if (overflow)
        throw AppError(QStringLiteral("Overflow"), source, AppError::Overflow);
    // "inf" and "nan" spelled out are no numbers.
    if (!ok || !std::isfinite(value))
        throw AppError(QStringLiteral("Type mismatch"), source, AppError::TypeMismatch);
    return value;
}

qint32 WholeSeconds(double value, const QString& source)
{
    // rint rounds in the current mode, which is to nearest with halves to even.
    const double rounded = std::rint(value);
    if (!(rounded >= double(std::numeric_limits<qint32>::min())
          && rounded <= double(std::numeric_limits<qint32>::max())))
        throw AppError(QStringLiteral("Overflow"), source, AppError::Overflow);
    return qint32(rounded);
}

QString NumberText(double value)
{
    if (value == 0.0)
        return QStringLiteral("0");   // never "-0"
    // Beyond every double: a text that reads back, leniently or strictly, as the same
    // out-of-range value, so the overflow surfaces where whole seconds are needed.
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-1e+999") : QStringLiteral("1e+999");
    return QString::number(value, 'g', 15);
}

bool IsNoLimit(const QString& text)
{
    const QString t = TrimBlanks(text);
    return t == QLatin1String("Full") || t == QLatin1String("-1") || LeadingNumber(text) < 0;
}

ClipWindow RowClipWindow(const QString& start, const QString& duration, const QString& source)
{
    // The row keeps minutes and seconds in its boxes (truncated toward zero) and reads
    // them back; a second box that shows a negative number reads as no limit.
    ClipWindow window{QStringLiteral("-1"), QStringLiteral("-1")};
    if (!IsNoLimit(start))
        window.start = NumberText(WholeSeconds(LeadingNumber(start), source));
    if (IsNoLimit(duration))
        return window;
    const qint32 end = WholeSeconds(LeadingNumber(window.start) + StrictNumber(duration, source), source);
    if (end % 60 < 0)
        return window;
    window.duration = NumberText(double(end) - LeadingNumber(window.start));
    return window;
}

qint64 SecondsOf(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // A text beyond every double ("1e+999") reads as infinity, not as a number.
    if ((!ok && !std::isinf(value)) || value < 0)
        return -1;
    if (!(value <= double(MaxClipSeconds)))
        return MaxClipSeconds + 1;
    return qRound64(value);
}

} // namespace ConverterTiming
