#!/usr/bin/perl
# One IDENT query by Debian's strict POE client (it wants CR LF and the port pair it asked about):
# poe_ident_query.pl IDENT_PORT prints "reply OPSYS USERID" or "error TYPE".
use strict;
use warnings;
use POE qw(Component::Client::Ident::Agent);

my $ident_port = shift or die "usage: $0 IDENT_PORT\n";
$| = 1;
POE::Session->create(
  inline_states => {
    _start => sub {
      POE::Component::Client::Ident::Agent->spawn(
        PeerAddr => "127.0.0.1", PeerPort => 6191, SockAddr => "127.0.0.1", SockPort => 23,
        IdentPort => $ident_port, TimeOut => 10);
    },
    ident_agent_reply => sub { print "reply $_[ARG1] $_[ARG2]\n"; },
    ident_agent_error => sub { print "error $_[ARG1]\n"; },
  },
);
POE::Kernel->run();
