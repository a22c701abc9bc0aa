#pragma once

#include <QString>
#include <cstdint>

class clsFtpSocket;

// The shared service behind every clsFtpSocket: the socket registry and the dispatcher
// that watches registered non-blocking sockets with QSocketNotifier on the program's one
// thread and hands each notification to its object, the asynchronous host look-up, the
// Windows socket error numbers and their texts, and the 16-bit port conversions.
//
// Objects are registered by handle with a guard that dies with the object (QPointer), and
// each registration carries a serial: a notification, posted event or look-up result for
// a socket that has been unregistered, or whose handle now belongs to a newer socket, or
// for an object that is gone, is dropped. Nothing in here ever throws into the event loop.
namespace modFtpSocketSupport {

// Notification bits, as the socket class receives them.
enum : int32_t { FD_READ = 1, FD_WRITE = 2, FD_ACCEPT = 8, FD_CONNECT = 16, FD_CLOSE = 32 };

// Starts the socket service once; returns the largest UDP datagram (65507).
int32_t InitWinsockService();
// Ends the service when no socket is registered (nothing to release on this system).
void CleanupWinsockService();

// Records the socket for `object`, sets it non-blocking and starts watching it.
// False when the handle is already registered or cannot be watched.
bool RegisterSocket(int32_t socketHandle, clsFtpSocket* object);
// Stops watching and forgets the socket; pending notifications of it are dropped.
// True when the handle was registered.
bool UnregisterSocket(int32_t socketHandle);
// Number of registered sockets (the notification window lives while it is above 0).
int32_t RegisteredSocketCount();
// Number of socket notifiers alive: two for each registered socket and for each released
// pair kept for the next socket. Released notifiers are reused, never left for a deferred
// delete, so a long run of sequential connections keeps this flat.
int32_t NotifierCount();

// The socket listens or is connected: readability becomes FD_READ, FD_ACCEPT or FD_CLOSE.
// (A stream socket is not watched for reading before, as an unconnected one polls as hung
// up; a datagram socket is watched from its registration.)
void WatchRead(int32_t socketHandle);
// The socket is connecting: its writability (or failure) becomes FD_CONNECT, and its
// readability is watched once it is connected.
void WatchConnect(int32_t socketHandle);
// The socket's send queue is not empty: its next writability becomes FD_WRITE.
void WatchWrite(int32_t socketHandle);
// Posts a notification for a registered socket; delivered from the event loop later,
// dropped if the socket has been unregistered meanwhile.
void PostSocketMessage(int32_t socketHandle, int32_t eventCode, int32_t errorCode);

// Starts an IPv4 look-up of hostName off the program's thread; its end reaches
// object->PostGetHostEvent from the event loop. Returns the request handle (never 0).
// A request that is no longer the object's pending one, or whose object is gone, is
// dropped by the object or here.
int32_t ResolveHost(const QString& hostName, clsFtpSocket* object);
// Forgets a look-up in progress: its result is dropped.
void CancelResolve(int32_t requestHandle);
// Blocking reverse look-up of a dotted address: its name, or empty.
QString ReverseLookup(const QString& dottedAddress);

// Sockets accepted by a listener and announced by OnConnectionRequest but not yet taken
// by Accept. Announced handles belong to the listening object; the ones not taken are
// closed when that object goes away.
void NoteAcceptedSocket(int32_t socketHandle, const clsFtpSocket* listener);
bool TakeAcceptedSocket(int32_t socketHandle);
void CloseAcceptedSockets(const clsFtpSocket* listener);

// The Windows socket error text of a code; "Unknown error." for codes not in the table.
QString GetErrorDescription(int32_t errorCode);
// The Windows socket number of an errno value (ECONNREFUSED 10061, ...), 10107 for
// values without a counterpart; and of a getaddrinfo result (11001..11004).
int32_t ErrorFromErrno(int errnoValue);
int32_t ErrorFromLookup(int gaiResult, int errnoValue);

// A port 0..65535 as the 16-bit value of the same bits; outside: error 6 "Overflow".
int16_t UnsignedToInteger(int32_t value);
// A 16-bit value read as unsigned, 0..65535.
int32_t IntegerToUnsigned(int16_t value);
int32_t LoWord(int32_t value);
int32_t HiWord(int32_t value); // 0..65535, also for negative values

// Dotted-quad text <-> IPv4 address in network byte order. ParseDotted gives false for
// anything that is not a dotted address.
bool ParseDotted(const QString& text, uint32_t* address);
QString FormatDotted(uint32_t address);

} // namespace modFtpSocketSupport
