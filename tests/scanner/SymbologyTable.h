#pragma once
// The scanner vendor's table of symbology codes and names, written out here as the record format lists it,
// so that tests check the scanner link's table against it rather than against itself.

#include <array>
#include <cstdint>

struct SymbologyRow {
    std::uint8_t Code;
    const char* Name;
};

inline constexpr std::array<SymbologyRow, 46> SymbologyTable = {{
    {0x16, "Bookland"},      {0x0E, "MSI"},
    {0x02, "Codabar"},       {0x11, "PDF-417"},
    {0x0C, "Code 11"},       {0x26, "Postbar (Canada)"},
    {0x20, "Code 32"},       {0x1E, "Postnet (US)"},
    {0x03, "Code 128"},      {0x23, "Postal (Australia)"},
    {0x01, "Code 39"},       {0x22, "Postal (Japan)"},
    {0x13, "Code 39 full ASCII"}, {0x27, "Postal (UK)"},
    {0x07, "Code 93"},       {0x1C, "QR code"},
    {0x1D, "Composite"},     {0x31, "RSS limited"},
    {0x17, "Coupon"},        {0x30, "RSS-14"},
    {0x04, "D25"},           {0x32, "RSS Expanded"},
    {0x1B, "Data_Matrix"},   {0x24, "Signature"},
    {0x0F, "EAN-128"},       {0x15, "Trioptic Code 39"},
    {0x0B, "EAN-13"},        {0x08, "UPCA"},
    {0x4B, "EAN-13+2"},      {0x48, "UPCA+2"},
    {0x8B, "EAN-13+5"},      {0x88, "UPCA+5"},
    {0x0A, "EAN-8"},         {0x09, "UPCE"},
    {0x4A, "EAN-8+2"},       {0x49, "UPCE+2"},
    {0x8A, "EAN-8+5"},       {0x89, "UPCE+5"},
    {0x05, "IATA"},          {0x10, "UPCE1"},
    {0x19, "ISBT-128"},      {0x50, "UPCE1+2"},
    {0x21, "ISBT-128 concatenated"}, {0x90, "UPCE1+5"},
    {0x06, "ITF"},           {0x28, "Macro PDF"},
}};
