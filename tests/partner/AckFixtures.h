// The partner's acknowledgments written by hand, for the tests of their
// reading and of the window's: each 997 and TA1 answers kInvoice, the
// interchange as sent to ACME, and its AK3/AK4 positions are counted by hand
// from it.
#pragma once

namespace kestrane::testing {

// The invoice as sent to ACME (interchange 1), segments counted from the ST:
// ST 1, BIG 2, REF 3, N1 4, N3 5, N4 6, ITD 7, IT1 8, PID 9, IT1 10, TDS 11,
// CTT 12, SE 13.
inline constexpr const char* kInvoice
    = "ISA*00*          *00*          *ZZ*SUPPLIER01     *01*123456789      *261220*1405*U*00401*000000001*0*T*>~\n"
      "GS*IN*SUPPLIER01*ACMEAP*20261220*1405*1*X*004010~\n"
      "ST*810*0001~\n"
      "BIG*20261220*INV-42*20261201*PO-7~\n"
      "REF*IA*V123~\n"
      "N1*ST*STORE 12*92*0012~\n"
      "N3*1 MAIN ST~\n"
      "N4*SPRINGFIELD*IL*62701~\n"
      "ITD*01*3*2**30~\n"
      "IT1**3*EA*12.50**VN*ABC-1~\n"
      "PID*F****WIDGET~\n"
      "IT1**2*EA*4.00**VN*XYZ-9~\n"
      "TDS*4550~\n"
      "CTT*2~\n"
      "SE*13*0001~\n"
      "GE*1*1~\n"
      "IEA*1*000000001~\n";

// ACME accepts interchange 1.
inline constexpr const char* kAccepted
    = "ISA*00*          *00*          *01*123456789      *ZZ*SUPPLIER01     *261221*0900*U*00401*000000778*0*P*>~\n"
      "GS*FA*ACMEAP*SUPPLIER01*20261221*0900*778*X*004010~\n"
      "ST*997*0001~\n"
      "AK1*IN*1~\n"
      "AK2*810*0001~\n"
      "AK5*A~\n"
      "AK9*A*1*1*1~\n"
      "SE*6*0001~\n"
      "GE*1*778~\n"
      "IEA*1*000000778~\n";

// ACME rejects it: REF01 (position 3, "IA") and IT106 of the second line
// (position 10, "VN") are invalid codes.
inline constexpr const char* kRejected
    = "ISA*00*          *00*          *01*123456789      *ZZ*SUPPLIER01     *261221*0900*U*00401*000000777*0*P*>~\n"
      "GS*FA*ACMEAP*SUPPLIER01*20261221*0900*777*X*004010~\n"
      "ST*997*0001~\n"
      "AK1*IN*1~\n"
      "AK2*810*0001~\n"
      "AK3*REF*3**8~\n"
      "AK4*1*128*7*IA~\n"
      "AK3*IT1*10*IT1*8~\n"
      "AK4*6*235*7*VN~\n"
      "AK5*R*5~\n"
      "AK9*R*1*1*0~\n"
      "SE*10*0001~\n"
      "GE*1*777~\n"
      "IEA*1*000000777~\n";

// The same answer with other delimiters ('|', '^', a new line) and a
// component position in AK401: accepted with errors, the first N1's N104.
inline constexpr const char* kWithErrorsOtherDelimiters
    = "ISA|00|          |00|          |01|123456789      |ZZ|SUPPLIER01     |261221|0915|U|00401|000000780|0|P|^\n"
      "GS|FA|ACMEAP|SUPPLIER01|20261221|0915|780|X|004010\n"
      "ST|997|0001\n"
      "AK1|IN|1\n"
      "AK2|810|0001\n"
      "AK3|N1|4|N1|8\n"
      "AK4|4^1|67|4|12\n"
      "AK5|E\n"
      "AK9|E|1|1|1\n"
      "SE|8|0001\n"
      "GE|1|780\n"
      "IEA|1|000000780\n";

// A group of two sets, the second of which interchange 1 never held.
inline constexpr const char* kPartial
    = "ISA*00*          *00*          *01*123456789      *ZZ*SUPPLIER01     *261221*0930*U*00401*000000781*0*P*>~\n"
      "GS*FA*ACMEAP*SUPPLIER01*20261221*0930*781*X*004010~\n"
      "ST*997*0001~\n"
      "AK1*IN*1~\n"
      "AK2*810*0001~\n"
      "AK5*A~\n"
      "AK2*810*0002~\n"
      "AK5*R*4~\n"
      "AK9*P*2*2*1*5~\n"
      "SE*8*0001~\n"
      "GE*1*781~\n"
      "IEA*1*000000781~\n";

// ACME's TA1: interchange 1 rejected, its control structure invalid.
inline constexpr const char* kTa1
    = "ISA*00*          *00*          *01*123456789      *ZZ*SUPPLIER01     *261221*0800*U*00401*000000779*0*P*>~\n"
      "TA1*000000001*261220*1405*R*022~\n"
      "IEA*0*000000779~\n";

// A 997 for group 55, which was never sent.
inline constexpr const char* kUnknownGroup
    = "ISA*00*          *00*          *01*123456789      *ZZ*SUPPLIER01     *261221*0900*U*00401*000000782*0*P*>~\n"
      "GS*FA*ACMEAP*SUPPLIER01*20261221*0900*782*X*004010~\n"
      "ST*997*0001~\n"
      "AK1*IN*55~\n"
      "AK2*810*0001~\n"
      "AK5*A~\n"
      "AK9*A*1*1*1~\n"
      "SE*6*0001~\n"
      "GE*1*782~\n"
      "IEA*1*000000782~\n";

// The other partner's rejection of its interchange 1 (the same number as ACME's).
inline constexpr const char* kOtherPartner
    = "ISA*00*          *00*          *01*987654321      *ZZ*SUPPLIER01     *261221*1000*U*00401*000000005*0*P*>~\n"
      "GS*FA*OTHERAP*SUPPLIER01*20261221*1000*5*X*004010~\n"
      "ST*997*0001~\n"
      "AK1*IN*1~\n"
      "AK2*810*0001~\n"
      "AK5*R*5~\n"
      "AK9*R*1*1*0~\n"
      "SE*6*0001~\n"
      "GE*1*5~\n"
      "IEA*1*000000005~\n";

} // namespace kestrane::testing
