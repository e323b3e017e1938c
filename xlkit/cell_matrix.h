// The kit's worksheet value types: CellValue and CellMatrix (cells as the
// worksheet holds them), NCMatrix (a matrix of doubles) and DoubleOrNothing
// (an optional number).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace xlkit {

// One worksheet cell: empty, a number, a text, a logical value, or an error
// value with its Excel error code.
class CellValue {
public:
    enum class Kind { empty, number, text, logical, error };

    CellValue() = default;
    CellValue(double number) : kind_(Kind::number), number_(number) {}
    CellValue(int number) : CellValue(static_cast<double>(number)) {}
    CellValue(std::string text) : kind_(Kind::text), text_(std::move(text)) {}
    CellValue(const char* text) : CellValue(std::string(text)) {}
    CellValue(bool logical) : kind_(Kind::logical), logical_(logical) {}
    static CellValue error(int code)
    {
        CellValue cell;
        cell.setError(code);
        return cell;
    }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] bool isEmpty() const noexcept { return kind_ == Kind::empty; }
    [[nodiscard]] bool isNumber() const noexcept { return kind_ == Kind::number; }
    [[nodiscard]] bool isText() const noexcept { return kind_ == Kind::text; }
    [[nodiscard]] bool isLogical() const noexcept { return kind_ == Kind::logical; }
    [[nodiscard]] bool isError() const noexcept { return kind_ == Kind::error; }

    // The number; fails with "non number cell asked to be a number" when the
    // cell holds none.
    [[nodiscard]] double numericValue() const;
    [[nodiscard]] const std::string& textValue() const noexcept { return text_; }
    [[nodiscard]] bool logicalValue() const noexcept { return logical_; }
    [[nodiscard]] int errorCode() const noexcept { return errorCode_; }

    void setNumber(double number) noexcept
    {
        kind_ = Kind::number;
        number_ = number;
        text_.clear();
    }
    void setError(int code) noexcept
    {
        kind_ = Kind::error;
        errorCode_ = code;
        text_.clear();
    }

    friend bool operator==(const CellValue&, const CellValue&) = default;

private:
    Kind kind_ = Kind::empty;
    double number_ = 0;
    bool logical_ = false;
    int errorCode_ = 0;
    std::string text_;
};

// Rows by columns of cells, row after row.
class CellMatrix {
public:
    CellMatrix() = default;
    CellMatrix(std::size_t nbRows, std::size_t nbColumns)
        : nbRows_(nbRows), nbColumns_(nbColumns), cells_(nbRows * nbColumns)
    {
    }
    // A 1 by 1 matrix holding one cell.
    CellMatrix(CellValue cell) : nbRows_(1), nbColumns_(1), cells_{std::move(cell)} {}

    [[nodiscard]] std::size_t nbRows() const noexcept { return nbRows_; }
    [[nodiscard]] std::size_t nbColumns() const noexcept { return nbColumns_; }
    [[nodiscard]] CellValue& operator()(std::size_t row, std::size_t column) noexcept
    {
        return cells_[row * nbColumns_ + column];
    }
    [[nodiscard]] const CellValue& operator()(std::size_t row, std::size_t column) const noexcept
    {
        return cells_[row * nbColumns_ + column];
    }

    friend bool operator==(const CellMatrix&, const CellMatrix&) = default;

private:
    std::size_t nbRows_ = 0;
    std::size_t nbColumns_ = 0;
    std::vector<CellValue> cells_;
};

// Rows by columns of doubles, row after row; possibly 0 by 0.
class NCMatrix {
public:
    NCMatrix() = default;
    NCMatrix(std::size_t nbRows, std::size_t nbColumns)
        : nbRows_(nbRows), nbColumns_(nbColumns), values_(nbRows * nbColumns)
    {
    }

    [[nodiscard]] std::size_t nbRows() const noexcept { return nbRows_; }
    [[nodiscard]] std::size_t nbColumns() const noexcept { return nbColumns_; }
    [[nodiscard]] double& operator()(std::size_t row, std::size_t column) noexcept
    {
        return values_[row * nbColumns_ + column];
    }
    [[nodiscard]] double operator()(std::size_t row, std::size_t column) const noexcept
    {
        return values_[row * nbColumns_ + column];
    }

private:
    std::size_t nbRows_ = 0;
    std::size_t nbColumns_ = 0;
    std::vector<double> values_;
};

// Nothing, or one number.
class DoubleOrNothing {
public:
    DoubleOrNothing() = default;
    DoubleOrNothing(double value) : empty_(false), value_(value) {}

    [[nodiscard]] bool isEmpty() const noexcept { return empty_; }
    [[nodiscard]] double getValueOrDefault(double defaultValue) const noexcept
    {
        return empty_ ? defaultValue : value_;
    }

private:
    bool empty_ = true;
    double value_ = 0;
};

} // namespace xlkit
