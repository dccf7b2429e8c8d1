// The stand-in for Facebook as a process of its own, for the browser tests: one user, whose
// device login is approved when polled. Prints "address http://127.0.0.1:PORT" and the user's
// token, then serves until its standard input closes.
#include "support/FacebookServer.h"

#include <iostream>
#include <string>

int main() {
    testsupport::FacebookServer facebook;
    facebook.addUser({"100001", "Sam Player", "Sam", {}});
    facebook.setCodeTiming(1, 3600);   // a browser takes seconds of real time; the code outlasts them
    facebook.setLoginOutcome(testsupport::FacebookServer::LoginOutcome::Approve);
    std::cout << "address " << facebook.address() << "\n"
              << "graph " << facebook.graphAddress() << "\n"
              << "token " << facebook.tokenFor("100001") << std::endl;
    for (std::string line; std::getline(std::cin, line);) {}
    return 0;
}
