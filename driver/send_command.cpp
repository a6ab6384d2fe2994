/*
 * Turns a door's words into a request, and the request into an lrzsz argument list.
 * ParseSendCommand skips to the first send command and takes its second letter as the protocol;
 * LrzszCommand picks sender and options by that letter. Call it only after a parse without error,
 * since its default case gives ZModem.
 */
#include "driver/send_command.h"

#include <cctype>

namespace driver {
namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsSendCommand(const std::string& word) {
    const std::string w = Lower(word);
    return w.size() == 2 && w[0] == 's' &&
           (w[1] == 'x' || w[1] == 'c' || w[1] == 'b' || w[1] == 'z');
}

}  // namespace

std::string ParseSendCommand(const std::vector<std::string>& words, SendRequest& request) {
    // Clears what an earlier parse left in request, its files included.
    request = SendRequest{};
    size_t i = 0;
    while (i < words.size() && !IsSendCommand(words[i])) ++i;
    if (i == words.size()) return "no send command (sx, sc, sb or sz)";
    request.protocol = Lower(words[i])[1];
    for (++i; i < words.size(); ++i) {
        const std::string& w = words[i];
        // "-k" counts only before the first file: "sx -k a.txt" sets one_k, while "sz a.txt -k"
        // asks for two files.
        if (request.files.empty() && Lower(w) == "-k") {
            request.one_k = true;
        } else {
            request.files.push_back(w);
        }
    }
    if (request.files.empty()) return "no file to send";
    if ((request.protocol == 'x' || request.protocol == 'c') && request.files.size() > 1)
        return "XModem sends one file";
    return "";
}

std::vector<std::string> LrzszCommand(const SendRequest& request) {
    std::vector<std::string> cmd;
    switch (request.protocol) {
        case 'x':
        case 'c':  // the receiver chooses checksum or CRC; sx does either
            cmd = {"sx", "-q"};
            if (request.one_k) cmd.push_back("-k");
            break;
        case 'b':  // YModem's blocks are 1K
            cmd = {"sb", "-q", "-k"};
            break;
        default:
            cmd = {"sz", "-q", "-e"};
            break;
    }
    cmd.push_back("--");
    cmd.insert(cmd.end(), request.files.begin(), request.files.end());
    return cmd;
}

}  // namespace driver
