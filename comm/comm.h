// The caller's line: the kit's own UART driver, the FOSSIL back end, and the
// modem and terminal dialogues on top of them.
#pragma once

#include <cstdint>

// ---- UART interrupt driver ---------------------------------------------------
extern std::uint8_t INBUFF[1024];
extern volatile std::uint16_t EIBUFF;
extern std::uint16_t SIBUFF;
extern std::uint16_t BASE;
extern std::uint16_t ATIRQ;
extern std::uint16_t TX_RTS;
extern std::uint16_t TX_XON;
extern volatile std::uint16_t TX_XONOFF;

void HANDLER();
int KZCOMMGETCH8250();
void KZCOMMPUTCH8250(int c);

// ---- comm port interface ------------------------------------------------------
int KZDETECTFOSSIL();
void KZCOMMOPEN(int port);
void KZCOMMCLOSE();
void KZCOMMSETBAUDRATE(std::int32_t speed);
void KZCOMMSETDATAFORMAT(int data_bits, int parity, int stop_bits);
void KZCOMMSETPORT(std::int32_t speed, int data_bits, int parity, int stop_bits);
void KZCOMMSETFIFO(int threshold);
int KZCOMMGETCH();
void KZCOMMPUTCH(int c);
void KZCOMMPUTS(const char* s);
int KZCOMMKEYPRESSED();
int KZCOMMISCARRIER();
void KZCOMMSETDTR(int flag);

// ---- modem and terminal dialogues ----------------------------------------------
void KZCOMMMODEMSTRING(const char* s);
void KZHANGUP();
int KZDETECTANSI();
int KZDETECTRIPSCRIP();
int COMM_WAIT_CHAR(int seconds);
