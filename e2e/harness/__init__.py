"""Helpers for the end-to-end tests: the real program, a real IRC server, a scripted peer,
and the user's keyboard, mouse, clipboard and eyes on an X display of our own."""

from .case import E2ETestCase
from .chat import ChatWindow
from .client import Orvellan, binary, client_env
from .inputmethod import InputMethod, session_user
from .ircd import Ngircd
from .peer import IrcPeer, Line, ctcp, jis_problem, parse
from .servers import Inspircd, IrcdIrc2, Znc, missing
from .proc import Deadline, Process, free_port, run, wait_until
from .settings import CONFIG_KEYS, server_settings, write_config
from .wiretap import CLIENT, SERVER, WireTap
from .x11 import Desktop, Xvfb, pixels_differ
