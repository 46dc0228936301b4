#!/usr/bin/env bash
# Serves the files of ROOT over TLS with nginx in the foreground, the reference the transfer benches compare with.
# Usage: bench/nginx_tls.sh ROOT ADDRESS PORT CERTIFICATE KEY WORK_FOLDER
set -euo pipefail
root=$1 address=$2 port=$3 certificate=$4 key=$5 work=$6
mkdir -p "$work/body"
# The worker runs as the caller, who can read ROOT (as root nginx would otherwise drop to "nobody").
cat >"$work/nginx.conf" <<CONF
user $(id -un);
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path $work/body;
    proxy_temp_path $work/body;
    fastcgi_temp_path $work/body;
    uwsgi_temp_path $work/body;
    scgi_temp_path $work/body;
    sendfile on;
    server {
        listen $address:$port ssl;
        ssl_certificate $certificate;
        ssl_certificate_key $key;
        root $root;
    }
}
CONF
exec nginx -p "$work" -c "$work/nginx.conf" -g 'daemon off;'
