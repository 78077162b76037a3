# The file servers of the test, on 127.0.0.1 only, each with all its state in a
# directory of its own (sourced by scripts/test-netshare).
#   smb_start STATE SHAREDIR PORT [EXTRA]   smbd, one share "share", user root with
#       the throw-away password "wirpel-test"; EXTRA: more [global] lines
#   nfs_start STATE SHAREDIR PORT           NFS-Ganesha (VFS), NFS 4 over TCP alone,
#       the export's pseudo path /share, no grace period
#   server_stop STATE                       ends the server started there
# Neither needs a portmapper, and each listens on its port only.

wait_listening() {  # wait_listening PORT STATE
  for _ in $(seq 1 100); do
    ss -ltn "sport = :$1" | grep -q LISTEN && return 0
    sleep 0.1
  done
  echo "no server listens on 127.0.0.1:$1"; cat "$2"/*.log "$2"/log/* 2>/dev/null | tail -n 30
  return 1
}

smb_start() {
  local state=$1 share=$2 port=$3
  rm -rf "$state" && mkdir -p "$state"/{private,lock,state,cache,pid,ncalrpc,log}
  cat >"$state/smb.conf" <<CONF
[global]
  server role = standalone server
  workgroup = WIRPELTEST
  smb ports = $port
  interfaces = 127.0.0.1
  bind interfaces only = yes
  disable netbios = yes
  server min protocol = SMB2_10
  security = user
  map to guest = never
  passdb backend = tdbsam:$state/private/passdb.tdb
  private dir = $state/private
  lock directory = $state/lock
  state directory = $state/state
  cache directory = $state/cache
  pid directory = $state/pid
  ncalrpc dir = $state/ncalrpc
  log file = $state/log/log.%m
  log level = ${SMB_LOG_LEVEL:-1}
  max log size = 0
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
  usershare path =
  kernel oplocks = no
${4:-}
[share]
  path = $share
  read only = no
CONF
  testparm -s "$state/smb.conf" >"$state/testparm.out" 2>&1 || { cat "$state/testparm.out"; return 1; }
  printf 'wirpel-test\nwirpel-test\n' | smbpasswd -c "$state/smb.conf" -s -a root >/dev/null 2>&1
  # In a session of its own: on SIGTERM smbd signals its whole process group.
  setsid smbd --foreground --no-process-group --configfile="$state/smb.conf" >"$state/log/stdout" 2>&1 &
  echo $! >"$state/server.pid"
  wait_listening "$port" "$state"
}

nfs_start() {
  local state=$1 share=$2 port=$3
  rm -rf "$state" && mkdir -p "$state/recovery"
  cat >"$state/ganesha.conf" <<CONF
NFS_CORE_PARAM {
  Bind_addr = 127.0.0.1;
  NFS_Port = $port;
  Protocols = 4;
  Enable_NLM = false;
  Enable_RQUOTA = false;
  Enable_UDP = false;
  Plugins_Dir = $(dirname "$(find /usr/lib -name libfsalvfs.so -print -quit)");
}
NFSv4 {
  Graceless = true;
  Lease_Lifetime = 30;
  RecoveryBackend = fs;
  RecoveryRoot = $state/recovery;
  Delegations = false;
}
EXPORT {
  Export_Id = 1;
  Path = $share;
  Pseudo = /share;
  Access_Type = RW;
  Squash = No_Root_Squash;
  SecType = sys;
  Protocols = 4;
  Transports = TCP;
  FSAL { Name = VFS; }
}
LOG { Default_Log_Level = ${NFS_LOG_LEVEL:-EVENT}; }
CONF
  setsid ganesha.nfsd -F -f "$state/ganesha.conf" -L "$state/ganesha.log" -p "$state/ganesha.pid" \
    >"$state/stdout.log" 2>&1 &
  echo $! >"$state/server.pid"
  wait_listening "$port" "$state"
}

server_stop() {
  local pid
  [ -s "$1/server.pid" ] || return 0
  pid=$(cat "$1/server.pid")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
  rm -f "$1/server.pid"
}
