// RoTransService: the route table of the HTTPS server and "/hello".
#include "rotransservice.h"

#include "httpstatus.h"
#include "phoneserver.h"
#include "utils/daemonsettings.h"

namespace {

// A route that a part of the transport serves.
template <class Part>
httplib::Server::Handler routeTo(Part& part, void (Part::*handler)(const httplib::Request&, httplib::Response&))
{
    // The part is captured by reference and the handler is kept by the server, so the part has to
    // live as long as requests can arrive.
    return [&part, handler](const httplib::Request& request, httplib::Response& response) {
        (part.*handler)(request, response);
    };
}

// The same for a route that reads its body itself.
template <class Part>
httplib::Server::HandlerWithContentReader
routeTo(Part& part, void (Part::*handler)(const httplib::Request&, httplib::Response&, const httplib::ContentReader&))
{
    // The compiler picks this overload by the handler's third parameter; the same lifetime rule
    // holds for the part.
    return [&part, handler](const httplib::Request& request, httplib::Response& response,
                            const httplib::ContentReader& reader) { (part.*handler)(request, response, reader); };
}

} // namespace

// The helper decides who reads the body: get has none, post collects it up to a limit before
// calling the handler, and postReader hands the reader on for bodies taken piece by piece. A
// handler moved from one to another needs the matching signature.
void RoTransService::registerRoutes()
{
    get("/hello", routeTo(*this, &RoTransService::helloService));
    get("/echo", routeTo(m_sessionKeeping, &SessionKeeping::echoService));
    get("/interrupt", routeTo(m_sessionKeeping, &SessionKeeping::interruptService));
    // This route takes its body limit from the settings; the other post routes use the default.
    post("/grant", routeTo(m_pairing, &Pairing::grantService), size_t(DaemonSettings::instance().grantBodyBytes()));
    postReader("/uploadfile", routeTo(m_pushes, &PhonePushes::uploadService));
    postReader("/sharetext", routeTo(m_pushes, &PhonePushes::shareTextService));
    get("/heartbeat", routeTo(m_sessionKeeping, &SessionKeeping::heartbeatService));
    post("/breakpointTransmission", routeTo(m_pushes, &PhonePushes::breakpointService));
    post("/cataloglist", routeTo(m_servedFiles, &ServedFiles::listCatalogService));
    post("/downloadfile", routeTo(m_servedFiles, &ServedFiles::downloadService));
    post("/deletefile", routeTo(m_servedFiles, &ServedFiles::deleteService));
    post("/renamefile", routeTo(m_servedFiles, &ServedFiles::renameService));
    post("/thumbnail", routeTo(m_servedFiles, &ServedFiles::thumbnailService));
    get("/applyauth", routeTo(m_servedFiles, &ServedFiles::applyAuthService));
    get("/exitpc", routeTo(m_sessionKeeping, &SessionKeeping::exitPcService));
    post("/zidedurededecommit", routeTo(m_shareReceiving, &ShareReceiving::zidedurEdedeCommitService));
    postReader("/zideduredederecv", routeTo(m_shareReceiving, &ShareReceiving::zidedurEdedeRecvService));
    get("/zideduredederecvcancel", routeTo(m_shareReceiving, &ShareReceiving::zidedurEdedeCancelService));
    post("/hashtab", routeTo(m_servedFiles, &ServedFiles::hashTabService));
    post("/networkSwitch", routeTo(m_pushes, &PhonePushes::switchNetwork));
}

void RoTransService::get(const char* path, const httplib::Server::Handler& handler)
{
    m_server->get(path, handler);
}

void RoTransService::post(const char* path, const httplib::Server::Handler& handler, size_t bodyLimit)
{
    // The library would read any body whole before the handler runs: the route reads it itself, to its limit. A
    // longer body reaches the handler as an empty one, which the route answers as it answers any unusable body.
    m_server->postReading(
        path,
        [handler, bodyLimit](const httplib::Request& request, httplib::Response& response,
                             const httplib::ContentReader& reader) {
            // A copy, because the request is const and the handler expects body and form fields
            // inside it. Headers come along, so ticket checks work as usual.
            httplib::Request bounded = request;
            if (!PhoneServer::readBody(request, reader, bodyLimit, bounded.body)) {
                // Drops whatever was read before the limit was hit, so that a handler does not
                // work on a cut-off body. The form fields are left unparsed in that case.
                bounded.body.clear();
            } else if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
                // Fills the fields that the library would have filled had it read the body itself.
                // The test above compares only the start of the header, so a type followed by ";
                // charset=UTF-8" counts as a form as well.
                httplib::detail::parse_query_text(bounded.body, bounded.params);
            }
            // Runs even after a failed read, so it is the handler that sets the status.
            handler(bounded, response);
        },
        bodyLimit);
}

// Passes no body limit: how much is read is up to the handler.
void RoTransService::postReader(const char* path, const httplib::Server::HandlerWithContentReader& handler)
{
    m_server->postReading(path, handler);
}

// Looks at nothing in the request and asks for no ticket, so an answer shows only that the server
// is up and reachable.
void RoTransService::helloService(const httplib::Request&, httplib::Response& response)
{
    response.set_content("Hello World!", "text/plain");
    response.status = HttpStatus::Ok;
}
