// The scanner component's state, properties, published port settings and events, and device id.

#include <gtest/gtest.h>

#include "platform/LogFile.h"
#include "scanner/Scanner.h"

using namespace platform;

// A newly built TScanner has no barcodes, no log file and no progress handler. Its serial and last
// message are empty, its XML document already exists, and its port is closed on COM1 with the
// timeouts and buffer sizes below.
TEST(ScannerComponent, StartsEmptyWithThePortDefaults) {
    TScanner s;
    EXPECT_EQ(s.LastPortOperation, 0);
    EXPECT_EQ(s.GetVolume(), 0);
    EXPECT_FALSE(s.LoggingEnabled);
    EXPECT_EQ(s.LogFile, nullptr);
    EXPECT_FALSE(s.OnProgress);
    EXPECT_EQ(s.GetBarcodes().Count(), 0);
    EXPECT_EQ(s.SerialNumber, "");
    EXPECT_EQ(s.GetLastMessage(), "");
    EXPECT_FALSE(s.GetIsKlicker());
    EXPECT_FALSE(s.GetXMLFileSent());
    EXPECT_EQ(s.GetProgressMax(), 0);
    EXPECT_EQ(s.GetProgressPosition(), 0);
    EXPECT_NE(s.XMLDocument, nullptr);
    EXPECT_FALSE(s.GetConnected());
    EXPECT_EQ(s.GetPort(), "COM1");
    EXPECT_EQ(s.GetTimeouts().WriteTotalMultiplier, 100);
    EXPECT_EQ(s.GetTimeouts().WriteTotalConstant, 1000);
    EXPECT_EQ(s.GetTimeouts().ReadInterval, -1);
    EXPECT_EQ(s.GetBuffer().OutputSize, 1024);
    EXPECT_FALSE(s.GetDiscardNull());
    EXPECT_EQ(s.GetEventChar(), 0);
    // WriteTimeoutFor takes a byte count. With multiplier 100 and constant 1000, five bytes give
    // 100 * 5 + 1000 = 1500.
    EXPECT_EQ(s.ComPort->WriteTimeoutFor(5), 1500u);
}

// ApplyPortLayout sets every value checked below: 9600 baud, odd parity, one stop bit, eight data
// bits, a 409600-byte input buffer, no hardware or software flow control, DTR enabled, RTS
// disabled and no sync method.
TEST(ScannerComponent, TheMainWindowsPortLayout) {
    TScanner s;
    // Events are set before the layout, so the 0 read back shows that ApplyPortLayout replaces the
    // event mask instead of adding to it.
    s.SetEvents(evRxChar | evBreak);
    s.ApplyPortLayout();
    EXPECT_EQ(s.GetBaudRate(), 9600);
    EXPECT_EQ(s.GetParity(), (TComParity{TParityBits::prOdd, false, false, 0}));
    EXPECT_EQ(s.GetStopBits(), TStopBits::sbOneStopBit);
    EXPECT_EQ(s.GetDataBits(), TDataBits::dbEight);
    EXPECT_EQ(s.GetEvents(), 0u);
    EXPECT_EQ(s.GetBuffer().InputSize, 409600);
    EXPECT_EQ(s.GetBuffer().OutputSize, 1024);
    const TComFlowControl flow = s.GetFlowControl();
    EXPECT_FALSE(flow.OutCTSFlow);
    EXPECT_FALSE(flow.OutDSRFlow);
    EXPECT_FALSE(flow.XonXoffIn);
    EXPECT_FALSE(flow.XonXoffOut);
    EXPECT_EQ(flow.ControlDTR, TDTRFlowControl::dtrEnable);
    EXPECT_EQ(flow.ControlRTS, TRTSFlowControl::rtsDisable);
    EXPECT_EQ(s.GetSyncMethod(), TSyncMethod::smNone);
}

// TScanner keeps no copy of these settings. Each setter writes through to the TComPort it owns, so
// ComPort returns what was set on the scanner.
TEST(ScannerComponent, PublishedSettingsAreThePortsOwn) {
    TScanner s;
    s.SetPort("COM7");
    s.SetBaudRate(19200);
    s.SetDiscardNull(true);
    s.SetEventChar(0x0D);
    TComTimeouts t;
    t.WriteTotalConstant = 5;
    s.SetTimeouts(t);
    EXPECT_EQ(s.ComPort->Port(), "COM7");
    EXPECT_EQ(s.ComPort->BaudRate(), 19200);
    EXPECT_TRUE(s.ComPort->DiscardNull());
    EXPECT_EQ(s.ComPort->EventChar(), 0x0D);
    EXPECT_EQ(s.ComPort->Timeouts().WriteTotalConstant, 5);
    // Opening goes through the port component; a port that no device backs fails with the port's error.
    s.ComPort->SetOpener([](const TComPort&) -> std::unique_ptr<ComConnection> { throw EComPort("no such port"); });
    // The opener's EComPort reaches the caller, and the failed open leaves GetConnected false.
    EXPECT_THROW(s.SetConnected(true), EComPort);
    EXPECT_FALSE(s.GetConnected());
}

// Each event has a single handler slot. A second write replaces the first, so the handler
// recording first is never called.
TEST(ScannerComponent, EachEventReturnsTheHandlerLastWritten) {
    TScanner s;
    std::vector<std::string> fired;
    // notify makes a handler that records a fixed name. It holds fired by reference, so the
    // handlers are valid only while this vector lives.
    auto notify = [&fired](const char* name) { return [&fired, name](TComPort*) { fired.push_back(name); }; };
    s.SetOnAfterOpen(notify("AfterOpen"));
    s.SetOnAfterClose(notify("first"));
    s.SetOnAfterClose(notify("AfterClose"));
    s.SetOnBeforeOpen(notify("BeforeOpen"));
    s.SetOnBeforeClose(notify("BeforeClose"));
    s.SetOnRxChar([&fired](TComPort*, int n) { fired.push_back("RxChar" + std::to_string(n)); });
    s.SetOnRxBuf([&fired](TComPort*, const void*, int n) { fired.push_back("RxBuf" + std::to_string(n)); });
    s.SetOnTxEmpty(notify("TxEmpty"));
    s.SetOnBreak(notify("Break"));
    s.SetOnRing(notify("Ring"));
    s.SetOnCTSChange([&fired](TComPort*, bool on) { fired.push_back(on ? "CTS+" : "CTS-"); });
    s.SetOnDSRChange([&fired](TComPort*, bool on) { fired.push_back(on ? "DSR+" : "DSR-"); });
    s.SetOnRLSDChange([&fired](TComPort*, bool on) { fired.push_back(on ? "RLSD+" : "RLSD-"); });
    s.SetOnRxFlag(notify("RxFlag"));
    s.SetOnError([&fired](TComPort*, TComErrors e) { fired.push_back("Error" + std::to_string(e)); });
    s.SetOnRx80Full(notify("Rx80Full"));
    TComPort* p = s.ComPort.get();
    s.GetOnAfterOpen()(p);
    s.GetOnAfterClose()(p);
    s.GetOnBeforeOpen()(p);
    s.GetOnBeforeClose()(p);
    s.GetOnRxChar()(p, 3);
    s.GetOnRxBuf()(p, nullptr, 4);
    s.GetOnTxEmpty()(p);
    s.GetOnBreak()(p);
    s.GetOnRing()(p);
    s.GetOnCTSChange()(p, true);
    s.GetOnDSRChange()(p, false);
    s.GetOnRLSDChange()(p, true);
    s.GetOnRxFlag()(p);
    s.GetOnError()(p, 8);
    s.GetOnRx80Full()(p);
    // Entries come in call order, and the extra arguments reach the handlers unchanged, as
    // RxChar3, RxBuf4, DSR- and Error8 show.
    EXPECT_EQ(fired, (std::vector<std::string>{"AfterOpen", "AfterClose", "BeforeOpen", "BeforeClose", "RxChar3", "RxBuf4",
                                               "TxEmpty", "Break", "Ring", "CTS+", "DSR-", "RLSD+", "RxFlag", "Error8",
                                               "Rx80Full"}));
}

// With IsKlicker set, the id is the serial's first nine characters, then the prefix, then its last
// six. For 0123456789ABCDEF with P that is 012345678 + P + ABCDEF, so the tenth character is
// replaced; an empty prefix drops it and PQ widens it. The 8-character 01234567 gives 01234567 + P
// + 234567, head and tail overlapping. Without IsKlicker the serial comes back unchanged.
TEST(ScannerComponent, DeviceID) {
    struct Case { bool klicker; const char* serial; const char* prefix; const char* id; } cases[] = {
        {true, "0123456789ABCDEF", "P", "012345678PABCDEF"},
        {true, "0123456789ABCDEF", "", "012345678ABCDEF"},
        {true, "0123456789ABCDEF", "PQ", "012345678PQABCDEF"},
        {false, "0123456789ABCDEF", "P", "0123456789ABCDEF"},
        {true, "", "P", "P"},
        {false, "", "P", ""},
        {true, "01234567", "P", "01234567P234567"},
    };
    for (const auto& c : cases) {
        TScanner s;
        s.SetIsKlicker(c.klicker);
        s.SerialNumber = c.serial;
        s.SetKlickerSerialPrefix(c.prefix);
        EXPECT_EQ(s.DeviceID(), c.id) << c.serial << " " << c.prefix;
    }
}

TEST(ScannerComponent, KlickerSoftwareMark) {
    TScanner s;
    EXPECT_FALSE(s.IsKlickerSoftware("KLK 1.00"));  // no identificator, no Klicker
    // Once set, the identificator is found at the start and at the end of the software text alike,
    // but only in matching case.
    s.SetKlickerIdentificator("KLK");
    EXPECT_TRUE(s.IsKlickerSoftware("KLK 1.00"));
    EXPECT_TRUE(s.IsKlickerSoftware("V1 KLK"));
    EXPECT_FALSE(s.IsKlickerSoftware("klk 1.00"));
    EXPECT_FALSE(s.IsKlickerSoftware(""));
}

// The log lives in the outer scope and the scanner only points at it. Its single record remains
// after the scanner is destroyed.
TEST(ScannerComponent, AttachedLogOutlivesTheComponent) {
    LogFile log;
    {
        TScanner s;
        // Attaching a log also turns LoggingEnabled on.
        s.SetLogFile(&log);
        EXPECT_TRUE(s.LoggingEnabled);
        // Log writes a record titled Location: plus its first argument, with the text as
        // description, and keeps the text as the last message.
        s.Log("Here", "text");
        EXPECT_EQ(s.GetLastMessage(), "text");
    }
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].Title, "Location: Here");
    EXPECT_EQ(log.Records()[0].Description, "text");
}
