# Shell helpers of the web-source tests: a free loopback port, an nginx of our own (a
# configuration, pid, logs and temporaries in a work folder; never the system's service,
# never port 80) started in the background and stopped by its PID.
#   source web-lib.sh

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# Waits until 127.0.0.1:PORT accepts connections (at most 10 s).
wait_port() {
  python3 - "$1" <<'PY'
import socket, sys, time
end = time.time() + 10
while time.time() < end:
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), 0.5).close()
        sys.exit(0)
    except OSError:
        time.sleep(0.05)
sys.exit(1)
PY
}

# nginx_conf DIR SERVER_BLOCKS: DIR/nginx.conf around the given server blocks, with the
# access log format "$status $body_bytes_sent $request_method $request_uri
# $upstream_cache_status" in each server's own log.
nginx_conf() {
  local dir="$1" servers="$2"
  mkdir -p "$dir/temp"
  cat > "$dir/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $dir/temp/body;
  proxy_temp_path $dir/temp/proxy;
  fastcgi_temp_path $dir/temp/fastcgi;
  uwsgi_temp_path $dir/temp/uwsgi;
  scgi_temp_path $dir/temp/scgi;
  types { application/octet-stream dist sig; text/plain txt idx; }
  default_type application/octet-stream;
  log_format orvel '\$status \$body_bytes_sent \$request_method \$request_uri \$upstream_cache_status';
  sendfile off;
$servers
}
CONF
}

# nginx_start DIR: starts the nginx of DIR/nginx.conf; its PID in NGINX_PIDS.
NGINX_PIDS=()
nginx_start() {
  local dir="$1"
  nginx -c "$dir/nginx.conf" -p "$dir" </dev/null >>"$dir/stdout.log" 2>&1 &
  NGINX_PIDS+=($!)
}

nginx_stop_all() {
  local p
  for p in "${NGINX_PIDS[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${NGINX_PIDS[@]}"; do wait "$p" 2>/dev/null; done
  NGINX_PIDS=()
}

# The Wine path of a Linux path.
winpath() { local p="$1"; p="${p//\//\\}"; echo "Z:$p"; }
